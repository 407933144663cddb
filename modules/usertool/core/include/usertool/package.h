#pragma once
// A user-configuration package as the tool reads it: the device_info record,
// the command items, the user-level rule and the instrument checks. Pure
// functions over the package's bytes and texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace usertool {

// The largest package file read: the writer's own limit keeps any package a
// user may hand us small.
inline constexpr uint64_t kMaxPackageBytes = 4ull * 1024 * 1024;

struct UserCfgInfo {
  std::string instrument;  // empty: "<Unknown>" is shown
  std::string idList;
  std::string serialList;
  int32_t timeout = 1000;
  int32_t baudRate = 0;
  uint8_t src = 0, dest = 0, dxbVersion = 0;
  uint8_t right = 1;
  std::string comment;
};

enum ItemOperator : uint32_t { kOpNone = 0, kOpAnd = 1, kOpOr = 2, kOpNoise = 3 };

struct UserCfgItem {
  uint16_t command = 0;
  std::vector<uint8_t> payload, reply, mask;
  uint32_t op = kOpNone;
  int32_t noiseLevel = 1;
  bool replied = false;
  std::string name, datasource;
};

// The levels a package can ask for and a user can have.
constexpr uint8_t kLevelAdministrator = 0xFF;
constexpr uint8_t kLevelDataManager = 0x0D;
constexpr uint8_t kLevelBasic = 0x01;

// FF administrator, all bits of 0x0D data manager, anything else basic.
uint8_t LevelOfRight(uint8_t right);
// The right a package's level rule works with: FF stays, a right without
// all bits of 0x0D becomes 1, any other right stays as written (so 0F shows
// Data Manager but needs an administrator).
uint8_t EffectiveRight(uint8_t right);
// The user's mask holds every bit of the level.
inline bool LevelAllows(uint8_t accessMask, uint8_t level) { return (accessMask & level) == level; }

// A package carries its own level, protected by nothing anyone cannot
// recompute, so its level is believed below Administrator only for a
// package the machine's administrator put in place: in the program's own
// usercfg folder, where the package, that folder and every folder above
// it belong to root and are writable by no group or other user (nor, by
// any other right, by the account running). The path of the package's file
// with every link resolved, or nothing when it does not lie there so.
std::optional<std::filesystem::path> TrustedPackagePath(const std::filesystem::path& package,
                                                        const std::filesystem::path& usercfgFolder);
// The user may apply a package of this right from where it lies.
inline bool MayApply(uint8_t accessMask, uint8_t right, bool trustedPlace) {
  return LevelAllows(accessMask, right) && (accessMask == kLevelAdministrator || trustedPlace);
}

// The "xml" entry of a package held in memory (the header and its digest
// checked, no signature looked for); nothing when it cannot be had.
std::optional<std::string> ExtractXml(std::span<const uint8_t> package);
// device_info's first item; nothing without content, device_info or item.
std::optional<UserCfgInfo> ParseInfo(std::string_view xml);
// data_section's items in document order; nothing when the section or its
// first item is missing or an item is malformed.
std::optional<std::vector<UserCfgItem>> ParseItems(std::string_view xml);

// Tokens separated by commas and blanks.
std::vector<std::string> SplitList(std::string_view list);
// The id the instrument table is keyed by.
uint32_t NormaliseId(uint32_t id);
// 1-2 hex digits: the top byte; 8 or more: a 32-bit id; else 0.
uint32_t CandidateId(std::string_view token);
// An empty list (no tokens) matches every instrument.
bool IdListMatches(std::string_view list, uint32_t instrumentId);
bool SerialListMatches(std::string_view list, std::string_view serial);
// The mask over the payload as far as both reach, by the item's operator.
void ApplyMask(UserCfgItem& item);

// The package with its level rewritten: one compressed "xml" entry, a new
// creation time; written whole in place of the old file. 0 or the writer's
// code; 1 when the old package cannot be read.
int RewriteLevel(const std::filesystem::path& package, uint8_t level);

}  // namespace usertool
