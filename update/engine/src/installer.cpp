#include "update_engine/installer.h"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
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

}  // namespace

fs::path SigningKeyFile() {
  std::string v;
  if (ReadConfigString("hjw", "SigningKeyFile", v)) return v;
  return velmora::programFolder() / "cert" / "update-signing.pem";
}

std::string SignatureUrl(const std::string& downloadUrl) { return downloadUrl + ".sig"; }

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The maker's kind of key only: P-256.
KeyPtr loadP256Key(const std::string& pem) {
  KeyPtr none(nullptr, EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return none;
  KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || !isP256(key.get())) return none;
  return key;
}

bool verifyWith(EVP_PKEY* key, const std::string& data, const std::string& signature) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// A DER ECDSA signature as a whole, nothing after it.
bool isEcdsaSignature(const std::string& signature) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size()));
  if (!sig) return false;
  ECDSA_SIG_free(sig);
  return p == reinterpret_cast<const unsigned char*>(signature.data()) + signature.size();
}

}  // namespace

bool VerifyDetachedSignature(const std::string& data, const std::string& signature, const std::string& pem) {
  KeyPtr key = loadP256Key(pem);
  return key && verifyWith(key.get(), data, signature);
}

std::string InstallerStatement(const InstallerIdentity& id, const std::string& sha256Hex) {
  std::string guid = id.productGuid;
  for (char& c : guid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "velmora-installer-signature 1\nproduct: " + guid + "\nversion: " + std::to_string(id.major) + "." +
         std::to_string(id.minor) + "." + std::to_string(id.revision) + "\nsha256: " + sha256Hex + "\n";
}

namespace {

// Bytes read at a time: the whole check holds this much of the installer,
// whatever its size.
constexpr size_t kHashBlock = 1 << 20;

std::string hexOf(const unsigned char* md, unsigned len) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

bool writeAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

// The SHA-256 of fd's bytes from its start, read in blocks; with copyTo,
// each block is written there as it was hashed, so the copy holds exactly
// the bytes of the digest. Empty on a read or write error, or beyond cap.
std::string hashStream(int fd, uintmax_t cap, int copyTo = -1) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::unique_ptr<unsigned char[]> block(new unsigned char[kHashBlock]);
  uintmax_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, block.get(), kHashBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    total += uintmax_t(n);
    if (total > cap) return {};
    if (EVP_DigestUpdate(ctx.get(), block.get(), size_t(n)) != 1) return {};
    if (copyTo >= 0 && !writeAll(copyTo, block.get(), size_t(n))) return {};
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
  return hexOf(md, len);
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
  auto keyPem = readFile(keyFile, 64 * 1024);
  if (!keyPem) return InstallerStart::NoKey;
  auto signature = readFile(fs::path(path.string() + ".sig"), kMaxSignatureBytes);
  if (!signature) return InstallerStart::NoSignature;
  // Key and signature are checked for what they are before the installer
  // is touched: a wrong key or a garbage signature costs no read of it.
  KeyPtr key = loadP256Key(*keyPem);
  if (!key || !isEcdsaSignature(*signature)) return InstallerStart::BadSignature;
  // The signature is checked first, on a digest taken while reading in
  // blocks; only a file that verifies is copied, into a folder only we can
  // enter, hashed again as it is written, and it is the copy that runs:
  // the bytes that run are the bytes that were checked.
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return InstallerStart::CopyFailed;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || uintmax_t(st.st_size) > kMaxInstallerBytes) {
    ::close(in);
    return InstallerStart::CopyFailed;
  }
  const std::string digest = hashStream(in, kMaxInstallerBytes);
  if (digest.empty()) {
    ::close(in);
    return InstallerStart::CopyFailed;
  }
  // The signature covers what the bytes are announced as, not the bytes
  // alone: the digest with the product and version of the answer.
  if (!verifyWith(key.get(), InstallerStatement(id, digest), *signature)) {
    ::close(in);
    return InstallerStart::BadSignature;
  }
  auto folder = velmora::makeTempFolder("velmora-installer");
  if (!folder) {
    ::close(in);
    return InstallerStart::CopyFailed;
  }
  std::error_code ec;
  auto cleanup = [&] { fs::remove_all(*folder, ec); };
  ::chmod(folder->c_str(), 0700);
  std::string name = velmora::sanitizeFileName(path.filename().string());
  const fs::path copy = *folder / name;
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (out < 0) {
    ::close(in);
    cleanup();
    return InstallerStart::CopyFailed;
  }
  const std::string copied = hashStream(in, kMaxInstallerBytes, out);
  ::close(in);
  const bool written = !copied.empty() && ::fsync(out) == 0;
  if (::close(out) != 0 || !written) {
    cleanup();
    return InstallerStart::CopyFailed;
  }
  // The file changed between the check and the copy: what was checked is
  // not what would run.
  if (copied != digest) {
    cleanup();
    return InstallerStart::BadSignature;
  }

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
