#pragma once
// The five item tables bind each configuration item, named by its 16-bit
// command code, to the record: summary text (1), write payload (2), page
// controls (3), reply decoding (4) and control reading (5). A table is an
// object built once from its key list; the module builds the real ones, a
// test builds its own with stub handlers.
//
// Dispatch word: (sub << 16) | code. The table is looked up by the code
// alone; the handler gets sub (the command revision) as its last argument.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cfgpro {

class CModuleData;
struct CfgproContext;

using SummaryItemHandler = int (*)(CfgproContext& ctx, CModuleData* data, const std::vector<int>* ctrls,
                                   std::string* out, int index, int sub);
using PayloadItemHandler = int (*)(const CfgproContext& ctx, CModuleData* data, uint8_t* out, int* outLen,
                                   int bufSize, int index, int sub);
using ControlsItemHandler = int (*)(CfgproContext& ctx, CModuleData* data, const std::vector<int>* ctrls,
                                    int index, int sub);
using ReplyItemHandler = int (*)(CfgproContext& ctx, const uint8_t* reply, int replyLen, CModuleData* data,
                                 int index, int sub);
using ValidateItemHandler = int (*)(CfgproContext& ctx, const std::vector<int>* ctrls, CModuleData* data,
                                    int index, int flag, int sub);

template <typename Handler>
class ItemTable {
public:
  ItemTable() = default;
  ItemTable(std::initializer_list<std::pair<uint16_t, Handler>> entries) {
    for (const auto& [code, h] : entries) map_.emplace(code, h);
  }
  void Add(uint16_t code, Handler h) { map_[code] = h; }
  // The handler of the code; null when the code has none (or a null one).
  Handler Find(uint32_t word) const {
    auto it = map_.find(static_cast<uint16_t>(word & 0xFFFF));
    return it == map_.end() ? nullptr : it->second;
  }
  bool Has(uint16_t code) const { return map_.count(code) != 0; }
  size_t size() const { return map_.size(); }

private:
  std::map<uint16_t, Handler> map_;
};

struct ItemTables {
  ItemTable<SummaryItemHandler> summary;
  ItemTable<PayloadItemHandler> payload;
  ItemTable<ControlsItemHandler> controls;
  ItemTable<ReplyItemHandler> reply;
  ItemTable<ValidateItemHandler> validate;
};

// The write payload table (table 2).
ItemTable<PayloadItemHandler> MakePayloadTable();
// The module's tables as far as they are built: tables 2 and 4 whole.
const ItemTables& ModuleItemTables();

constexpr int SubOf(uint32_t word) { return static_cast<int>(word >> 16); }

int FormatItemSummary(CfgproContext& ctx, uint32_t word, CModuleData* data, const std::vector<int>* ctrls,
                      std::string* out, int index);
// out holds bufSize bytes, its start the page entry's extra bytes and
// *outLen their count; nonzero: the first *outLen bytes are the payload.
int BuildItemPayload(const CfgproContext& ctx, uint32_t word, CModuleData* data, uint8_t* out, int* outLen,
                     int bufSize, int index);
int ShowItemInControls(CfgproContext& ctx, uint32_t word, CModuleData* data, const std::vector<int>* ctrls,
                       int index);
int ParseItemReply(CfgproContext& ctx, uint32_t word, const uint8_t* reply, int replyLen, CModuleData* data,
                   int index);
int ReadItemFromControls(CfgproContext& ctx, uint32_t word, CModuleData* data, const std::vector<int>* ctrls,
                         int index, int flag);

// Width 1 the low byte, 2 the low 16 bits high byte first, else 32 bits
// high byte first.
void WriteValueBytes(uint8_t* dst, int width, uint32_t value);

struct StruSensor;
// A raw sensor value as the pages show it: divided by Df, then shown with
// the sensor's decimals (gamma sensors as the record's radiation unit
// says). The format comes from the decimal point, never from stored text.
std::string FormatSensorValue(const CfgproContext& ctx, const StruSensor& sensor, uint32_t raw, size_t size = 100);

}  // namespace cfgpro
