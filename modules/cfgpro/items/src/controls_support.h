#pragma once
// What the table-3 handlers share: the entry's controls through the view
// and the mirror of record values into the configuration message.
#include <iterator>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "cfgpro/context.h"
#include "cfgpro/controls_table.h"

namespace google::protobuf {
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

namespace cfgpro::show {

using config_controls::CtrlHandle;
using config_controls::CtrlKind;

class Controls {
public:
  Controls(CfgproContext& ctx, const std::vector<int>* ids) : ctx_(ctx), ids_(ids) {}
  int count() const { return ids_ ? static_cast<int>(ids_->size()) : 0; }
  int id(int i) const { return i >= 0 && i < count() ? (*ids_)[i] : 0; }
  // The control at position i; 0 when missing, or not of the kind asked.
  CtrlHandle Get(int i) const;
  CtrlHandle Get(int i, CtrlKind kind) const;
  IControlView& view() const { return ctx_.pages.controls.view(); }

  void Radio(int i, int index) const;
  void Check(int i, bool on) const;
  void Text(int i, std::string_view text) const;
  void Enable(int i, bool on) const;
  void ComboSel(int i, int index) const;
  // Clears window style bits of a right-aligned label.
  void ClearTextStyle(int i, uint32_t bits) const;

private:
  CfgproContext& ctx_;
  const std::vector<int>* ids_;
};

// A dotted path of InstrumentConfigInfo ("back_light_setting.option"),
// resolved once; Set creates the sub-messages on the way.
class MessagePath {
public:
  explicit MessagePath(std::string_view path);
  bool valid() const { return !fields_.empty(); }
  void SetInt(google::protobuf::Message& root, int64_t v) const;
  void SetFloat(google::protobuf::Message& root, double v) const;
  void SetBool(google::protobuf::Message& root, bool v) const;
  void SetString(google::protobuf::Message& root, const std::string& v) const;

private:
  google::protobuf::Message* Leaf(google::protobuf::Message& root) const;
  std::vector<const google::protobuf::FieldDescriptor*> fields_;
};

// The mirrored paths, resolved at start-up; a path the message does not
// know stops the program at once rather than dropping a value quietly.
const MessagePath& Path(std::string_view path);
// Resolves a row's path at registration; null is a row without one.
void ResolvePath(const char* path);

std::string Dec(long long v);
// A grid column as wide as asked, then widened to its title in the grid's
// font, so no heading is cut whatever the language file says.
void FittedColumn(IControlView& view, CtrlHandle grid, std::string_view title, int width);
bool IsAdministrator(const CfgproContext& ctx);
bool EditingAllowed(const CfgproContext& ctx);

// Rows of one shape, kept as data: a record field shown in the first
// control(s) and mirrored into one message field.
enum class Op : uint8_t {
  Radio,  // c0: radio index F
  Text,   // c0: text "%d" of F
  Bits,   // c0..c(n-1): check state of bit i of F
};
struct DescRow {
  uint16_t key;
  Op op;
  Field field;
  bool exact;  // n must be `n`; else n at least `n`
  int n;
  const char* path;  // message field, null when none
};
int ShowDescriptorRow(const DescRow& row, CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids);

// Registers one handler per row of a constant row array.
template <const auto& Rows, size_t I>
int DescriptorThunk(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, int, int) {
  return ShowDescriptorRow(Rows[I], ctx, d, ids);
}
template <const auto& Rows, size_t... I>
void AddDescriptorRows(ItemTable<ControlsItemHandler>& t, std::index_sequence<I...>) {
  ((t.Add(Rows[I].key, &DescriptorThunk<Rows, I>), ResolvePath(Rows[I].path)), ...);
}
template <const auto& Rows>
void AddDescriptorRows(ItemTable<ControlsItemHandler>& t) {
  AddDescriptorRows<Rows>(t, std::make_index_sequence<std::size(Rows)>());
}

void AddInstrumentRows(ItemTable<ControlsItemHandler>& t);
void AddGeneralRows(ItemTable<ControlsItemHandler>& t);
void AddSensorRows(ItemTable<ControlsItemHandler>& t);
void AddNetworkRows(ItemTable<ControlsItemHandler>& t);
void AddSensorSettingRows(ItemTable<ControlsItemHandler>& t);
void AddListRows(ItemTable<ControlsItemHandler>& t);
void AddGridRows(ItemTable<ControlsItemHandler>& t);
void AddSensorGridRows(ItemTable<ControlsItemHandler>& t);
void AddGasChoiceRows(ItemTable<ControlsItemHandler>& t);

}  // namespace cfgpro::show
