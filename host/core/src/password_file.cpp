#include "hostcore/password_file.h"

#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "hostcore/atomic_file.h"
#include "hostcore/digest.h"

namespace hostcore {
namespace {

// A hashed slot: marker, cost, 12 bytes of salt, 16 bytes of PBKDF2 output.
// The cost byte gives the round count in units of 10000, so hashes made with
// a lower count keep verifying after the count for new ones grows.
constexpr uint8_t kHashMarker = 0x01;
constexpr size_t kSaltSize = 12;
constexpr size_t kHashSize = 16;
static_assert(2 + kSaltSize + kHashSize == kPasswordSlotSize);

uint32_t RoundsOfCost(uint8_t cost) { return cost * 10000u; }

bool IsPasswordLevel(uint32_t level) {
  return level == USER_LEVEL_DATA_MANAGER || level == USER_LEVEL_ADMINISTRATOR;
}

bool Derive(std::string_view password, const uint8_t* salt, uint32_t rounds, uint8_t* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltSize,
                           static_cast<int>(rounds), EVP_sha256(), kHashSize, out) == 1;
}

size_t SlotTextLength(const char* slot, size_t limit) { return strnlen(slot, std::min(limit, kPasswordSlotSize)); }

const uint8_t* SlotOf(const std::string& table, uint32_t level) {
  return reinterpret_cast<const uint8_t*>(table.data()) + kPasswordSlotSize * (level & 0xFF);
}

// What every machine file this suite writes looks like: both password slots
// hashed with a real round count, the policy slot a text. A table decrypted
// under any other key matches this by chance about once in 600000 tries, and
// even then its slots are hashes of nobody's password.
bool WellFormedMachineTable(const std::string& table) {
  for (uint32_t level : {USER_LEVEL_DATA_MANAGER, USER_LEVEL_ADMINISTRATOR}) {
    const uint8_t* slot = SlotOf(table, level);
    if (slot[0] != kHashMarker || slot[1] == 0) return false;
  }
  const uint8_t* policy = SlotOf(table, USER_LEVEL_BASIC);
  return std::memchr(policy, 0, kPasswordSlotSize) != nullptr;
}

}  // namespace

PasswordFile::PasswordFile(std::filesystem::path file, std::string passPhrase, const CAesUtil& aes)
    : file_(std::move(file)), passPhrase_(std::move(passPhrase)), aes_(aes) {}

bool PasswordFile::ReadTable(std::string& fileBytes, std::string& table) const {
  if (!problem_.empty()) return false;
  // A longer file is read by its first 7712 bytes; a cap keeps a huge one out.
  if (!ReadWholeFile(file_, fileBytes, 64u << 20)) return false;
  if (fileBytes.size() < kPasswordFileSize) return false;
  Md5 digest = ComputeMd5(fileBytes.data() + 16, kPasswordFileSize - 16);
  if (CRYPTO_memcmp(digest.data(), fileBytes.data(), 16) != 0) return false;
  table = aes_.DecryptWithKey(passPhrase_, std::string_view(fileBytes).substr(16, kPasswordFileSize - 16), false);
  if (table.size() != kPasswordTableSize) return false;
  if (machine_ && !WellFormedMachineTable(table)) {
    OPENSSL_cleanse(table.data(), table.size());
    table.clear();
    return false;
  }
  return true;
}

std::string PasswordFile::BuildImage(std::string_view table) const {
  std::string body = aes_.EncryptWithKey(passPhrase_, table, false);
  if (body.size() != kPasswordFileSize - 16) return {};
  Md5 digest = ComputeMd5(body.data(), body.size());
  return std::string(reinterpret_cast<const char*>(digest.data()), 16) + body;
}

int PasswordFile::ReadUserPassword(uint32_t level, std::string& out, size_t size) const {
  std::string bytes, table;
  if (!ReadTable(bytes, table)) return PASSWORD_ERR_FILE;
  const char* slot = table.data() + kPasswordSlotSize * (level & 0xFF);
  out.clear();
  if (size == 0) return 1;
  if (static_cast<uint8_t>(slot[0]) == kHashMarker && IsPasswordLevel(level & 0xFF)) return 1;
  out.assign(slot, SlotTextLength(slot, size - 1));
  return 1;
}

int PasswordFile::CheckUserPassword(uint32_t level, std::string_view typed, size_t size) const {
  std::string bytes, table;
  if (!ReadTable(bytes, table)) return PASSWORD_ERR_FILE;
  const uint8_t* slot = SlotOf(table, level);
  bool equal;
  uint32_t rounds = slot[0] == kHashMarker ? RoundsOfCost(slot[1]) : 0;
  if (rounds) {
    uint8_t derived[kHashSize];
    // Only 29 bytes of a password were ever stored, so no longer one can match.
    std::string_view cut = typed.substr(0, kPasswordSlotSize - 1);
    equal = Derive(cut, slot + 2, rounds, derived) &&
            CRYPTO_memcmp(derived, slot + 2 + kSaltSize, kHashSize) == 0 && typed.size() == cut.size();
    OPENSSL_cleanse(derived, sizeof derived);
  } else if (machine_) {
    // Only hashed slots count in the machine's file.
    equal = false;
  } else {
    // Text slot of an earlier file: compare both as zero-filled 30-byte fields.
    size_t limit = std::min<size_t>(size ? size - 1 : 0, kPasswordSlotSize - 1);
    uint8_t stored[kPasswordSlotSize] = {}, given[kPasswordSlotSize] = {};
    std::memcpy(stored, slot, SlotTextLength(reinterpret_cast<const char*>(slot), limit));
    std::memcpy(given, typed.data(), std::min(typed.size(), kPasswordSlotSize));
    equal = CRYPTO_memcmp(stored, given, kPasswordSlotSize) == 0 && typed.size() < kPasswordSlotSize &&
            std::memchr(typed.data(), 0, typed.size()) == nullptr;
    OPENSSL_cleanse(stored, sizeof stored);
    OPENSSL_cleanse(given, sizeof given);
  }
  OPENSSL_cleanse(table.data(), table.size());
  return equal ? 0 : PASSWORD_ERR_MISMATCH;
}

bool PasswordFile::StoreInSlot(std::string& table, uint32_t level, std::string_view text) const {
  char* slot = table.data() + kPasswordSlotSize * (level & 0xFF);
  if (IsPasswordLevel(level & 0xFF)) {
    auto* s = reinterpret_cast<uint8_t*>(slot);
    s[0] = kHashMarker;
    s[1] = static_cast<uint8_t>(std::clamp<uint32_t>(iterations_ / 10000, 1, 255));
    if (RAND_bytes(s + 2, kSaltSize) != 1) return false;
    return Derive(text.substr(0, kPasswordSlotSize - 1), s + 2, RoundsOfCost(s[1]), s + 2 + kSaltSize);
  }
  // NUL-terminated within 30 bytes; the rest of the slot keeps its bytes.
  size_t n = std::min(text.size(), kPasswordSlotSize - 1);
  std::memcpy(slot, text.data(), n);
  slot[n] = '\0';
  return true;
}

int PasswordFile::WriteUserPassword(uint32_t level, std::string_view text) const {
  std::string bytes, table;
  if (!ReadTable(bytes, table)) return PASSWORD_ERR_FILE;
  if (!StoreInSlot(table, level, text)) return PASSWORD_ERR_WRITE;
  std::string body = aes_.EncryptWithKey(passPhrase_, table, false);
  OPENSSL_cleanse(table.data(), table.size());
  if (body.size() != kPasswordFileSize - 16) return PASSWORD_ERR_WRITE;
  Md5 digest = ComputeMd5(body.data(), body.size());
  std::memcpy(bytes.data(), digest.data(), 16);
  std::memcpy(bytes.data() + 16, body.data(), body.size());
  return WriteFileAtomically(file_, bytes, mode_) ? 0 : PASSWORD_ERR_WRITE;
}

int PasswordFile::CreateFile(std::string_view administrator, std::string_view dataManager, int strength) const {
  if (strength < 0 || strength > 2) return PASSWORD_ERR_WRITE;
  // Unused slots hold noise rather than zeros, as a table rewritten over
  // the years would; nothing reads them.
  std::string table(kPasswordTableSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(table.data()), static_cast<int>(table.size())) != 1)
    return PASSWORD_ERR_WRITE;
  // The policy text: its third byte is the strength the dialog offers.
  const char policy[] = {'P', ':', static_cast<char>('1' + strength), '\0'};
  bool ok = StoreInSlot(table, USER_LEVEL_BASIC, std::string_view(policy, 3)) &&
            StoreInSlot(table, USER_LEVEL_ADMINISTRATOR, administrator) &&
            StoreInSlot(table, USER_LEVEL_DATA_MANAGER, dataManager);
  std::string image = ok ? BuildImage(table) : std::string();
  OPENSSL_cleanse(table.data(), table.size());
  if (image.size() != kPasswordFileSize) return PASSWORD_ERR_WRITE;
  return WriteFileAtomically(file_, image, mode_) ? 0 : PASSWORD_ERR_WRITE;
}

bool PasswordFile::Writable() const {
  return !file_.empty() && ::access(file_.c_str(), W_OK) == 0 && ::access(file_.parent_path().c_str(), W_OK) == 0;
}

int PasswordFile::PolicyStrength() const {
  std::string policy;
  if (ReadUserPassword(USER_LEVEL_BASIC, policy, kPasswordSlotSize) != 1 || policy.size() < 3) return 2;
  int strength = policy[2] - '1';
  return strength >= 0 && strength <= 2 ? strength : 2;
}

bool HasLetter(std::string_view t) {
  for (unsigned char c : t) if (std::isalpha(c)) return true;
  return false;
}
bool HasDigit(std::string_view t) {
  for (unsigned char c : t) if (std::isdigit(c)) return true;
  return false;
}
bool HasUpperAndLower(std::string_view t) {
  bool up = false, low = false;
  for (unsigned char c : t) {
    up |= std::isupper(c) != 0;
    low |= std::islower(c) != 0;
  }
  return up && low;
}
bool HasSpecialCharacter(std::string_view t) {
  for (unsigned char c : t)
    if (std::isspace(c) || std::ispunct(c) || (std::isprint(c) && !std::isalnum(c))) return true;
  return false;
}
bool CheckPasswordStrength(std::string_view t, int strength) {
  if (t.size() < 8) return false;
  switch (strength) {
    case 0: return true;
    case 1: return HasDigit(t) && HasLetter(t);
    case 2: return HasDigit(t) && HasUpperAndLower(t) && HasSpecialCharacter(t);
    default: return false;
  }
}

}  // namespace hostcore
