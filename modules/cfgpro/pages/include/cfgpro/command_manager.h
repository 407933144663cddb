#pragma once
// The get, set and print commands of every configuration page, each with
// the controls that show its value and the extra payload bytes that go with
// it. Filled once by the page description walk; read by the instrument road
// and the item tables.
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace cfgpro {

inline constexpr int kMaxPageCommands = 32;

struct CommandEntry {
  int cmd = 0;
  std::vector<int> ctrls;
  std::vector<uint8_t> extra;
};

struct CommandList {
  std::vector<CommandEntry> entries;  // at most 32
  int count() const { return static_cast<int>(entries.size()); }
};

struct CommandStruct {
  CommandList get, set, print;
};

// Page id of an item or control id: its last two decimal digits cleared.
constexpr int PageIdOf(int id) { return id / 100 * 100; }

class CVELCommandManager {
public:
  int SensorDataFormatCmd = 0x24042;

  // 1 added, 0 refused (the page's list is full). The repetition number
  // added to the extra bytes is base / step, 0 for a step of 0.
  int AddGetCommand(int itemId, int cmd, std::string_view ctrlsText, std::span<const uint8_t> extra, int base,
                    int step);
  int AddSetCommand(int itemId, int cmd, std::string_view ctrlsText, std::span<const uint8_t> extra, int base,
                    int step);
  // A null ctrlsText gives the entry no control ids.
  int AddPrintCommand(int itemId, int cmd, const std::string_view* ctrlsText, std::span<const uint8_t> extra,
                      int base, int step);
  int CopyCloneCommands(int cloneId, int sourceId);

  int GetGetCount(int itemId) const;
  int GetSetCount(int itemId) const;
  int GetGetCommand(int itemId, int* cmd, std::vector<uint8_t>* extra, int index) const;
  int GetSetCommand(int itemId, int* cmd, std::vector<uint8_t>* extra, int index) const;

  const CommandStruct* Find(int itemId) const;
  // Page ids in the order their command sets were created.
  const std::vector<int>& PageOrder() const { return order_; }
  void ReleaseAll();

private:
  CommandStruct& Page(int pageId);
  enum class Kind { Get, Set, Print };
  int Add(Kind kind, int itemId, int cmd, const std::string_view* ctrlsText, std::span<const uint8_t> extra,
          int base, int step);

  std::map<int, CommandStruct> pages_;
  std::vector<int> order_;
};

// Comma list of decimal integers (tokens of at most 19 characters; an empty
// or non-numeric token reads 0).
std::vector<int> ParseIdList(std::string_view text);
// Decimal with optional sign up to the first non-digit, clamped to int.
int ParseDecimal(std::string_view text);

}  // namespace cfgpro
