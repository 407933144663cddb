#include "update_engine/installer.h"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/folders.h"
#include "update_engine/app_settings.h"
#include "update_engine/download_options.h"

extern char** environ;

namespace fs = std::filesystem;

namespace velmora::update {
namespace {

constexpr uintmax_t kMaxSignatureBytes = 4096;

std::optional<std::string> readFile(const fs::path& p, uintmax_t cap) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  auto size = fs::file_size(p, ec);
  if (ec || size > cap) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool isP256(EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {0};
  size_t len = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &len)) return false;
  return std::string(group) == SN_X9_62_prime256v1;
}

bool writePrivateCopy(const std::string& data, const fs::path& to) {
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0 && ::close(fd) == 0;
}

}  // namespace

fs::path SigningKeyFile() {
  std::string v;
  if (ReadConfigString("hjw", "SigningKeyFile", v)) return v;
  return velmora::programFolder() / "cert" / "update-signing.pem";
}

std::string SignatureUrl(const std::string& downloadUrl) { return downloadUrl + ".sig"; }

bool VerifyDetachedSignature(const std::string& data, const std::string& signature, const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  if (!key || !isP256(key.get())) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

std::string InstallerStatement(const InstallerIdentity& id, const std::string& sha256Hex) {
  std::string guid = id.productGuid;
  for (char& c : guid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "velmora-installer-signature 1\nproduct: " + guid + "\nversion: " + std::to_string(id.major) + "." +
         std::to_string(id.minor) + "." + std::to_string(id.revision) + "\nsha256: " + sha256Hex + "\n";
}

namespace {

std::string sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

}  // namespace

std::string InstallerStartText(InstallerStart result, const fs::path& keyFile, const std::string& downloadUrl,
                               const InstallerIdentity* id) {
  switch (result) {
    case InstallerStart::Started: return {};
    case InstallerStart::NoKey:
      return "No signing key at " + keyFile.string() +
             " (named by SigningKeyFile in the [hjw] section of Config.ini): installers cannot be checked.";
    case InstallerStart::NoSignature:
      return "No signature could be fetched from " + SignatureUrl(downloadUrl) + ".";
    case InstallerStart::BadSignature:
      if (id)
        return "The installer's signature does not verify for product " + id->productGuid + " version " +
               std::to_string(id->major) + "." + std::to_string(id->minor) + "." + std::to_string(id->revision) +
               " as the update service announced it: the file may be another or an older installer.";
      return "The installer's signature does not verify.";
    case InstallerStart::CopyFailed: return "The downloaded installer cannot be read; it may be damaged.";
    case InstallerStart::SpawnFailed: return "The installer cannot be started.";
  }
  return {};
}

InstallerStart VerifyAndStartInstaller(const fs::path& path, const InstallerIdentity& id, pid_t* pid) {
  return VerifyAndStartInstaller(path, SigningKeyFile(), id, pid);
}

InstallerStart VerifyAndStartInstaller(const fs::path& path, const fs::path& keyFile, const InstallerIdentity& id,
                                       pid_t* pid) {
  auto key = readFile(keyFile, 64 * 1024);
  if (!key) return InstallerStart::NoKey;
  auto signature = readFile(fs::path(path.string() + ".sig"), kMaxSignatureBytes);
  if (!signature) return InstallerStart::NoSignature;
  // The bytes that are checked are the bytes that run: one read into memory,
  // written into a folder only we can enter, read back from there.
  auto data = readFile(path, kMaxInstallerBytes);
  if (!data) return InstallerStart::CopyFailed;
  auto folder = velmora::makeTempFolder("velmora-installer");
  if (!folder) return InstallerStart::CopyFailed;
  std::error_code ec;
  auto cleanup = [&] { fs::remove_all(*folder, ec); };
  ::chmod(folder->c_str(), 0700);
  std::string name = velmora::sanitizeFileName(path.filename().string());
  const fs::path copy = *folder / name;
  if (!writePrivateCopy(*data, copy)) {
    cleanup();
    return InstallerStart::CopyFailed;
  }
  auto copied = readFile(copy, kMaxInstallerBytes);
  if (!copied) {
    cleanup();
    return InstallerStart::CopyFailed;
  }
  // The signature covers what the bytes are announced as, not the bytes
  // alone: the copy's digest with the product and version of the answer.
  const std::string digest = sha256Hex(*copied);
  if (digest.empty() || !VerifyDetachedSignature(InstallerStatement(id, digest), *signature, *key)) {
    cleanup();
    return InstallerStart::BadSignature;
  }
  copied.reset();
  data.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::string program = copy.string();
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  int rc = posix_spawn(&child, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    cleanup();
    return InstallerStart::SpawnFailed;
  }
  if (pid) *pid = child;
  // Reaps the installer and removes its private copy once it has ended.
  std::thread([child, dir = *folder] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code e;
    fs::remove_all(dir, e);
  }).detach();
  return InstallerStart::Started;
}

}  // namespace velmora::update
