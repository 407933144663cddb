// Table 3: the routines its handlers share and its registration.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "controls_support.h"

namespace cfgpro {
namespace show {

namespace pb = google::protobuf;

// An id of 0 means there is no control at this position. The setters below test the handle first,
// so updating an absent control does nothing.
CtrlHandle Controls::Get(int i) const {
  const int cid = id(i);
  return cid ? ctx_.pages.controls.GetControl(cid) : config_controls::kNoControl;
}

// A control of another kind is reported as absent, which keeps kind-specific calls away from it.
CtrlHandle Controls::Get(int i, CtrlKind kind) const {
  const CtrlHandle h = Get(i);
  return h && view().Kind(h) == kind ? h : config_controls::kNoControl;
}

void Controls::Radio(int i, int index) const {
  if (const CtrlHandle h = Get(i)) view().SetRadioGroupIndex(h, index);
}
void Controls::Check(int i, bool on) const {
  if (const CtrlHandle h = Get(i)) view().SetCheck(h, on ? 1 : 0);
}
void Controls::Text(int i, std::string_view text) const {
  if (const CtrlHandle h = Get(i)) view().SetText(h, text);
}
void Controls::Enable(int i, bool on) const {
  if (const CtrlHandle h = Get(i)) view().Enable(h, on);
}
void Controls::ComboSel(int i, int index) const {
  if (const CtrlHandle h = Get(i, CtrlKind::Combo)) view().SetCurSel(h, index);
}
// Reads the current style and clears only the given bits, leaving the others as they were.
void Controls::ClearTextStyle(int i, uint32_t bits) const {
  if (const CtrlHandle h = Get(i, CtrlKind::Text)) view().SetStyle(h, view().GetStyle(h) & ~bits);
}

// Resolves a dotted path against the descriptor of InstrumentConfigInfo, one name per pass. In
// "a.b", a must be a single message and b a single field that is not a message. A failure empties
// fields_, so a path is either fully resolved or invalid, not cut short.
MessagePath::MessagePath(std::string_view path) {
  const pb::Descriptor* d = InstrumentConfigInfo::descriptor();
  while (d && !path.empty()) {
    const size_t dot = path.find('.');
    const std::string name(path.substr(0, dot));
    const pb::FieldDescriptor* f = d->FindFieldByName(name);
    if (!f || f->is_repeated()) {
      fields_.clear();
      return;
    }
    fields_.push_back(f);
    if (dot == std::string_view::npos) {
      if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) fields_.clear();
      return;
    }
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      fields_.clear();
      return;
    }
    d = f->message_type();
    path.remove_prefix(dot + 1);
  }
  // Reached for an empty path or one that ends in a dot, since neither names a final field.
  fields_.clear();
}

// Returns the message that holds the last field, or null for an invalid path or a root of another
// type. MutableMessage creates the submessages on the way, so even writing a zero makes them
// present in the root.
pb::Message* MessagePath::Leaf(pb::Message& root) const {
  if (fields_.empty() || root.GetDescriptor() != fields_.front()->containing_type()) return nullptr;
  pb::Message* m = &root;
  // Stops one short of the end: for "a.b.c" it enters a and b, and the caller sets c.
  for (size_t i = 0; i + 1 < fields_.size(); ++i) m = m->GetReflection()->MutableMessage(m, fields_[i]);
  return m;
}

void MessagePath::SetInt(pb::Message& root, int64_t v) const {
  pb::Message* m = Leaf(root);
  if (!m) return;
  const pb::FieldDescriptor* f = fields_.back();
  const pb::Reflection* r = m->GetReflection();
  // Protobuf reflection demands the setter that matches the field's type, and a mismatch is a
  // fatal error. Types not listed, such as strings and enums, are left unchanged.
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, static_cast<int32_t>(v)); break;
    case pb::FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, static_cast<uint32_t>(v)); break;
    case pb::FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, v); break;
    case pb::FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(m, f, static_cast<uint64_t>(v)); break;
    case pb::FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, v != 0); break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(m, f, static_cast<float>(v)); break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(m, f, static_cast<double>(v)); break;
    default: break;
  }
}

void MessagePath::SetFloat(pb::Message& root, double v) const {
  pb::Message* m = Leaf(root);
  if (!m) return;
  const pb::FieldDescriptor* f = fields_.back();
  // Integer and bool fields are ignored here; they have to be written through SetInt.
  if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT)
    m->GetReflection()->SetFloat(m, f, static_cast<float>(v));
  else if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_DOUBLE)
    m->GetReflection()->SetDouble(m, f, v);
}

// Going through SetInt lets a flag also fill a numeric field, as 1 or 0.
void MessagePath::SetBool(pb::Message& root, bool v) const { SetInt(root, v ? 1 : 0); }

void MessagePath::SetString(pb::Message& root, const std::string& v) const {
  pb::Message* m = Leaf(root);
  if (!m) return;
  const pb::FieldDescriptor* f = fields_.back();
  if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING) m->GetReflection()->SetString(m, f, v);
}

// Each path is resolved once and then kept. The returned reference stays usable after the lock is
// released because std::map does not move its entries on insertion and none are erased.
const MessagePath& Path(std::string_view path) {
  static std::mutex lock;
  static std::map<std::string, MessagePath, std::less<>> paths;
  std::lock_guard<std::mutex> g(lock);
  auto it = paths.find(path);
  if (it == paths.end()) it = paths.emplace(std::string(path), MessagePath(path)).first;
  if (!it->second.valid()) std::abort();  // a handler names a field the message lacks
  return it->second;
}

// Lets a path be checked before its handler runs: a bad one aborts in Path. Null stands for a row
// without a message field.
void ResolvePath(const char* path) {
  if (path) Path(path);
}

std::string Dec(long long v) {
  // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void FittedColumn(IControlView& view, CtrlHandle grid, std::string_view title, int width) {
  view.GridInsertColumn(grid, title, width);
  // The column count is read after the insertion, and the new column is taken to be the last one.
  config_controls::FitGridColumnToText(view, grid, view.GridColumnCount(grid) - 1, title);
}

int ShowDescriptorRow(const DescRow& row, CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids) {
  Controls c(ctx, ids);
  // A row asks either for exactly n controls or for at least n. On a mismatch it returns 0 before
  // any control or message is changed.
  if (!d || (row.exact ? c.count() != row.n : c.count() < row.n)) return 0;
  const uint32_t v = d->Get(row.field);
  switch (row.op) {
    case Op::Radio: c.Radio(0, static_cast<int>(v)); break;
    case Op::Text: c.Text(0, Dec(v)); break;
    case Op::Bits:
      // Control b shows bit b: a value of 5 with three controls gives on, off, on.
      for (int b = 0; b < row.n; ++b) c.Check(b, (v >> b) & 1);
      break;
  }
  // The message receives the whole field value, also for Bits, where the controls show only the
  // lowest n bits.
  if (row.path) Path(row.path).SetInt(d->info, v);
  return 1;
}

// An administrator needs the mask to be exactly 0xFF, while editing needs only bit 0x02, so an
// administrator may also edit.
bool IsAdministrator(const CfgproContext& ctx) { return ctx.record.accessMask == 0xFF; }
bool EditingAllowed(const CfgproContext& ctx) { return (ctx.record.accessMask & 0x02) != 0; }

}  // namespace show

float ScaleRawValue(uint8_t type, uint8_t format, float step, uint32_t raw) {
  // The top three bits of format give d and the next three give e. Format 0x40 means d = 2 and e =
  // 0, which makes m 100.
  const int d = format >> 5;
  const int e = (format >> 2) & 7;
  // Powers of ten up to 10^14 need 64 bits.
  const int64_t m = std::llround(std::pow(10.0, e) * std::pow(10.0, d));
  // Expresses the step in units of 1/m, so that the rounding below can use integers: step 0.05
  // with m = 100 gives 5. A step too small for one unit becomes 0 and takes the plain path at the
  // end.
  const int64_t u = step != 0.0f ? std::llround(static_cast<double>(step) * static_cast<double>(m)) : 0;
  if (step != 0.0f && u != 0 && m != 0) {
    const int64_t r = static_cast<int64_t>(raw);
    // Rounds to the nearest multiple of u, with halves going up. For u = 5, raw 1237 becomes 1235
    // and raw 1238 becomes 1240, or 12.35 and 12.40 with m = 100.
    const int64_t rounded = u * (r / u + (2 * (r % u)) / u);
    double value;
    // Types of the form 01xxxxxx are signed, and their low two bits give the width. The sign is
    // applied after rounding: type 0x41 with a rounded 65534 is read as -2.
    if ((type & 0xC0) == 0x40) {
      const int width = type & 3;
      if (width == 0)
        value = static_cast<int8_t>(static_cast<uint8_t>(rounded));
      else if (width == 1)
        value = static_cast<int16_t>(static_cast<uint16_t>(rounded));
      else
        value = static_cast<int32_t>(static_cast<uint32_t>(rounded));
    } else {
      value = static_cast<double>(static_cast<uint64_t>(rounded));
    }
    return static_cast<float>(value / static_cast<double>(m));
  }
  // Without a usable step, the raw number is first rounded to whole units of 10^e: raw 1234 with e
  // = 1 and d = 2 becomes 123 and then 1.23. The type is not consulted here.
  return static_cast<float>(std::round(raw / std::pow(10.0, e)) / std::pow(10.0, d));
}

namespace {
float ScaleAt(const uint8_t* ref, int typeAt, int formatAt, int stepAt, uint32_t raw) {
  float step;
  // Copied because a float at a byte offset need not be aligned. The caller's block must reach
  // four bytes past stepAt.
  std::memcpy(&step, ref + stepAt, 4);
  return ScaleRawValue(ref[typeAt], ref[formatAt], step, raw);
}
}  // namespace

// The two layouts hold the same three values, each four bytes further on in this one than in the
// 172 one.
float ScaleRawValue180(const uint8_t* ref, uint32_t raw) { return ScaleAt(ref, 44, 45, 52, raw); }
float ScaleRawValue172(const uint8_t* ref, uint32_t raw) { return ScaleAt(ref, 40, 41, 48, raw); }

ItemTable<ControlsItemHandler> MakeControlsTable() {
  ItemTable<ControlsItemHandler> t;
  show::AddInstrumentRows(t);
  show::AddGeneralRows(t);
  show::AddSensorRows(t);
  show::AddNetworkRows(t);
  show::AddSensorSettingRows(t);
  show::AddListRows(t);
  show::AddGridRows(t);
  show::AddSensorGridRows(t);
  show::AddGasChoiceRows(t);
  return t;
}

std::vector<uint16_t> ControlsTableKeys() {
  std::vector<uint16_t> keys;
  const ItemTable<ControlsItemHandler> t = MakeControlsTable();
  // The counter is wider than the key because a 16-bit one would wrap after 0xFFFF and the loop
  // would never end. The keys come out in ascending order.
  for (uint32_t k = 0; k <= 0xFFFF; ++k)
    if (t.Has(static_cast<uint16_t>(k))) keys.push_back(static_cast<uint16_t>(k));
  return keys;
}

}  // namespace cfgpro
