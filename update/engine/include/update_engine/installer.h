#pragma once
// Handing a downloaded installer over: it runs only when a detached ECDSA
// P-256 / SHA-256 signature ("<file>.sig", fetched beside it from
// "<download URL>.sig") verifies against the maker's public key. The
// signature covers a short statement that binds the installer's digest to
// the product and the version the update service announced (the format is
// in update/README.md), so an older signed installer cannot pass for a newer
// version, nor one product's installer for another's.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::update {

// Config.ini [hjw] "SigningKeyFile"; default: program folder +
// "cert/update-signing.pem".
std::filesystem::path SigningKeyFile();

// The signature's URL for a download URL.
std::string SignatureUrl(const std::string& downloadUrl);

// True when signature (DER, as `openssl dgst -sha256 -sign` writes it) is a
// valid signature of data under the PEM public key, which must be a P-256 key.
bool VerifyDetachedSignature(const std::string& data, const std::string& signature, const std::string& publicKeyPem);

// What the update service announced for the file: the product's GUID and
// the version it offers.
struct InstallerIdentity {
  std::string productGuid;
  int32_t major = 0, minor = 0, revision = 0;
};

// The signed statement for an installer whose SHA-256 digest is sha256Hex
// (64 lower-case hex digits):
//   "velmora-installer-signature 1\n"
//   "product: <GUID in upper case>\n"
//   "version: <major>.<minor>.<revision>\n"
//   "sha256: <digest>\n"
std::string InstallerStatement(const InstallerIdentity& id, const std::string& sha256Hex);

enum class InstallerStart { Started, NoKey, NoSignature, BadSignature, CopyFailed, SpawnFailed };

// Copies path into a private folder (0700), verifies path + ".sig" against
// the key as the signature of the copy's statement for id, makes the copy
// executable and starts it with posix_spawn. Nothing that does not verify
// is started. The folder is removed once the installer has ended.
InstallerStart VerifyAndStartInstaller(const std::filesystem::path& path, const InstallerIdentity& id,
                                       pid_t* pid = nullptr);

// Why an installer was not started, in words a user can act on (empty for
// Started): no signing key at keyFile (and the setting that names it), no
// signature at the download's signature URL, a signature that does not
// verify for the product and version announced, an installer that cannot be
// read, or one that cannot be run.
std::string InstallerStartText(InstallerStart result, const std::filesystem::path& keyFile,
                               const std::string& downloadUrl, const InstallerIdentity* id = nullptr);
InstallerStart VerifyAndStartInstaller(const std::filesystem::path& path, const std::filesystem::path& keyFile,
                                       const InstallerIdentity& id, pid_t* pid = nullptr);

}  // namespace velmora::update
