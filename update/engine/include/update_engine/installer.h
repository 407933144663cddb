#pragma once
// Handing a downloaded installer over: it runs only when a detached ECDSA
// P-256 / SHA-256 signature ("<file>.sig", fetched beside it from
// "<download URL>.sig") verifies against the maker's public key.
#include <sys/types.h>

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

enum class InstallerStart { Started, NoKey, NoSignature, BadSignature, CopyFailed, SpawnFailed };

// Copies path into a private folder (0700), verifies the copy against
// path + ".sig" and the key, makes the copy executable and starts it with
// posix_spawn. Nothing that does not verify is started. The folder is removed
// once the installer has ended.
InstallerStart VerifyAndStartInstaller(const std::filesystem::path& path, pid_t* pid = nullptr);

// Why an installer was not started, in words a user can act on (empty for
// Started): no signing key at keyFile (and the setting that names it), no
// signature at the download's signature URL, a signature that does not
// verify, an installer that cannot be read, or one that cannot be run.
std::string InstallerStartText(InstallerStart result, const std::filesystem::path& keyFile,
                               const std::string& downloadUrl);
InstallerStart VerifyAndStartInstaller(const std::filesystem::path& path, const std::filesystem::path& keyFile,
                                       pid_t* pid = nullptr);

}  // namespace velmora::update
