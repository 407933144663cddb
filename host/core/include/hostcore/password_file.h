#pragma once
// The host's user levels and the password file VEL2.bin: an MD5 digest, the
// AES vector and the AES-128-CBC ciphertext of a table of 256 slots of 30
// bytes. Passwords are kept in their slot as a salted PBKDF2-HMAC-SHA256 hash;
// a slot that still holds a password as text (a per-user file written by an
// earlier version) is read and compared as it is, and gets the hashed form on
// the next change. The machine's file of an installation never held text
// slots: there a table without hashed password slots is a damaged file.
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <string>
#include <string_view>

#include "hostcore/aes_util.h"

namespace hostcore {

constexpr uint32_t USER_LEVEL_BASIC = 0x01;
constexpr uint32_t USER_LEVEL_DATA_MANAGER = 0x0D;
constexpr uint32_t USER_LEVEL_ADMINISTRATOR = 0xFF;

constexpr int PASSWORD_ERR_FILE = 259;
constexpr int PASSWORD_ERR_MISMATCH = 514;
constexpr int PASSWORD_ERR_WRITE = 515;

constexpr size_t kPasswordFileSize = 7712;
constexpr size_t kPasswordTableSize = 7680;
constexpr size_t kPasswordSlotSize = 30;

// User type and access mask of a login level: 1/0x01, 2/0x0D, 3/0xFF.
struct UserLevel {
  int userType;
  uint32_t accessMask;
};

class PasswordFile {
public:
  PasswordFile(std::filesystem::path file, std::string passPhrase, const CAesUtil& aes);

  // 1 with the slot's text (at most size-1 bytes) or 259. A slot holding a
  // hash reads as empty text: the hash is never handed out.
  int ReadUserPassword(uint32_t level, std::string& out, size_t size) const;
  // 0 equal, 514 different, 259 unusable file. Compared in constant time.
  int CheckUserPassword(uint32_t level, std::string_view typed, size_t size) const;
  // 0, 259 or 515. Password levels (13, 255) are stored hashed; the policy
  // slot (1) and any other slot as text of at most 29 bytes.
  int WriteUserPassword(uint32_t level, std::string_view text) const;

  // The mode every write leaves the file with: 0600 for a user's own file.
  void setFileMode(mode_t mode) { mode_ = mode; }
  // The machine's file of an installation: 0644, as every user's VEL2 reads
  // it, and it holds only salted hashes. Its table must be well formed (both
  // password slots hashed, the policy slot a text), else every routine gives
  // 259: a slot read as text would let whoever finds a key that turns it
  // into a short text log in with that text.
  void setMachineFile() {
    mode_ = 0644;
    machine_ = true;
  }
  bool machineFile() const { return machine_; }
  // Why no password level can be reached at all (a broken installation),
  // for the login to show; every routine gives 259 while it is set.
  void setProblem(std::string why) { problem_ = std::move(why); }
  const std::string& problem() const { return problem_; }
  // Whether this account can change the file: the file and its folder
  // (the write replaces it) are writable.
  bool Writable() const;

  // PBKDF2 rounds of new hashes, in steps of 10000; tests lower it.
  void setIterations(uint32_t n) { iterations_ = n; }
  const std::filesystem::path& path() const { return file_; }

  // Builds a file image from a plaintext table, as an installation would.
  std::string BuildImage(std::string_view table) const;

  // The installation's share: a new file (the file mode above) whose Administrator and
  // Data Manager slots hold the given passwords, hashed, and whose policy
  // slot holds `strength` (0..2). Replaces a file that is there. 0 or 515.
  int CreateFile(std::string_view administrator, std::string_view dataManager, int strength) const;
  // The strength the policy slot asks for (0..2); Strong when the slot or
  // the file cannot be read, as the change-password dialog shows it.
  int PolicyStrength() const;

private:
  bool ReadTable(std::string& fileBytes, std::string& table) const;
  bool StoreInSlot(std::string& table, uint32_t level, std::string_view text) const;
  std::filesystem::path file_;
  std::string passPhrase_;
  const CAesUtil& aes_;
  uint32_t iterations_ = 210000;
  mode_t mode_ = 0600;
  bool machine_ = false;
  std::string problem_;
};

bool HasLetter(std::string_view text);
bool HasDigit(std::string_view text);
bool HasUpperAndLower(std::string_view text);
bool HasSpecialCharacter(std::string_view text);
// strength 0 Weak, 1 Medium, 2 Strong; any other value fails.
bool CheckPasswordStrength(std::string_view text, int strength);

}  // namespace hostcore
