// Table 5, the sensor serial number and the installed-sensor grid: which
// sensor kind sits in each socket and its serial number.
#include <algorithm>
#include <map>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

constexpr int kKindColumn = 1;
constexpr size_t kSlotTextBytes = 15;  // a slot's 8-bit texts keep a terminator within 16 bytes

// Sensor serial as one edit (revision 0): the page shows a two-character
// model prefix before the stored serial.
int ReadSensorSerial(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index) {
  if (index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return 1;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  std::string text = ReadText(ctx, c);
  if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
  std::u16string serial = velmora::utf8ToUtf16(text);
  serial = serial.size() > 2 ? serial.substr(2) : std::u16string();
  if (serial.size() > 10) serial.resize(10);
  StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  if (s.head.GetWide16(sensor::Serial) != serial) ctx.configChanged = true;
  s.head.SetWide16(sensor::Serial, serial);
  d->UpdateNarrowSensorTexts();
  return 1;
}

bool SameKind(const SensorSlot& a, const SensorSlot& b) { return a.id == b.id && a.subId == b.subId; }

// The serial cell of a socket: checked, then stored into its slot. 0 when
// refused (the cell is red and the user told).
int ReadSerialCell(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, CtrlHandle grid, int row, int sub) {
  IControlView& view = View(ctx);
  auto slot = d->InstalledSensors.find(static_cast<uint8_t>(row));
  if (slot == d->InstalledSensors.end() || slot->second.id + slot->second.subId == 0) {
    view.GridSetCellTextColor(grid, row, 2, kDefaultTextColor);
    view.GridSetCell(grid, row, 2, "");
    return 1;
  }
  SensorSlot& e = slot->second;
  const std::string text = view.GridGetCell(grid, row, 2);
  // The serial edit of the page lends its rule to the cells.
  if (!ValidateControlText(ctx, (*ctrls)[1], text, nullptr)) {
    view.GridSetCellTextColor(grid, row, 2, kRefusedTextColor);
    view.GridMarkCell(grid, row, 2);
    return 0;
  }
  const std::u16string t = velmora::utf8ToUtf16(text);
  bool valid = t.size() >= 12 && t[10] <= 0xFF && t[11] <= 0xFF &&
               DecodeSerialDate(ctx, *d, static_cast<uint8_t>(t[10]), static_cast<uint8_t>(t[11]), nullptr, nullptr);
  if (valid && InputModuleData_IsPellum3(&ctx.record) &&
      (ctx.sensors.IsLelSensor(e.id, e.subId) || ctx.sensors.IsQelLelSensor(e.id, e.subId)))
    valid = t.compare(0, 6, u"S01403") == 0;
  if (!valid) {
    view.GridSetCellTextColor(grid, row, 2, kRefusedTextColor);
    view.GridMarkCell(grid, row, 2);
    // The main window opens the page group and names the fault.
    ReportRefusal(ctx, MSG_ITEM_SERIAL_ERROR, ctrls->front() / 100 * 100, 0);
    return 0;
  }
  view.GridSetCellTextColor(grid, row, 2, kDefaultTextColor);
  view.GridSetCell(grid, row, 2, text);
  const std::u16string stored = sub == 1 ? t.substr(2) : t;
  std::string narrow = velmora::utf16ToAnsi(stored);
  if (narrow.size() > kSlotTextBytes) narrow.resize(kSlotTextBytes);
  e.serial = std::move(narrow);
  return 1;
}

// The kind cell of a socket: the slot becomes the supported sensor of that
// socket named in the cell, keeping the serial the socket had. True when
// the grid must be drawn again (the kind changed, or another socket lost
// it).
bool ReadKindCell(CfgproContext& ctx, CModuleData* d, CtrlHandle grid, int row) {
  const uint8_t socket = static_cast<uint8_t>(row);
  SensorSlot remembered;
  if (auto it = d->InstalledSensors.find(socket); it != d->InstalledSensors.end()) remembered = it->second;
  d->InstalledSensors.erase(socket);
  const std::string name = View(ctx).GridGetCell(grid, row, kKindColumn);
  for (const auto& [key, s] : d->SupportedSensors) {
    // Slots carry the socket index, as their keys do.
    if (s.socket == socket && velmora::fromAnsi(s.name) == name) {
      SensorSlot chosen = s;
      chosen.serial = remembered.serial;
      d->InstalledSensors[socket] = chosen;
      break;
    }
  }
  // A sensor kind sits in one socket at most: later sockets lose it.
  bool cleared = false;
  const int sockets = std::clamp<int32_t>(d->MaxSensor, 0, 256);
  for (int i = 0; i < sockets; ++i) {
    auto a = d->InstalledSensors.find(static_cast<uint8_t>(i));
    if (a == d->InstalledSensors.end() || a->second.id + a->second.subId == 0) continue;
    for (int j = i + 1; j < sockets; ++j) {
      auto b = d->InstalledSensors.find(static_cast<uint8_t>(j));
      if (b == d->InstalledSensors.end() || !SameKind(a->second, b->second)) continue;
      b->second.id = b->second.subId = 0;
      b->second.name.clear();
      cleared = true;
    }
  }
  auto now = d->InstalledSensors.find(socket);
  const SensorSlot after = now == d->InstalledSensors.end() ? SensorSlot{} : now->second;
  return cleared || !SameKind(after, remembered);
}

int ReadInstalledGrid(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int flag, int sub) {
  if (Count(ctrls) < 2) return 0;
  const CtrlHandle grid = ControlAt(ctx, ctrls, 0);
  const CtrlHandle edit = ControlAt(ctx, ctrls, 1);
  IControlView& view = View(ctx);
  if (!grid || view.Kind(grid) != CtrlKind::Grid || !edit || view.Kind(edit) != CtrlKind::Edit) return 0;
  int cellRow = -1, cellCol = -1;
  const bool cellGiven = DecodeGridCellFlag(flag, &cellRow, &cellCol);
  const int sockets = std::clamp<int32_t>(d->MaxSensor, 0, 256);
  for (int row = 0; row < sockets; ++row) {
    if (cellGiven && row != cellRow) continue;
    if (!cellGiven || cellCol == kKindColumn) {
      if (ReadKindCell(ctx, d, grid, row) && cellGiven)
        ShowItemInControls(ctx, static_cast<uint32_t>(sub) << 16 | 0x413B, d, ctrls, index);
      if (cellGiven) return 1;
    }
    if (!ReadSerialCell(ctx, ctrls, d, grid, row, sub)) return 0;
  }
  return 1;
}

int V4246(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int flag, int sub) {
  if (sub == 0) return Count(ctrls) < 1 ? 0 : ReadSensorSerial(ctx, ctrls, d, index);
  // Judged on the whole map: a read of the unchanged grid changes nothing.
  const std::map<uint8_t, SensorSlot> before = d->InstalledSensors;
  const int result = ReadInstalledGrid(ctx, ctrls, d, index, flag, sub);
  if (d->InstalledSensors != before) ctx.configChanged = true;
  return result;
}

}  // namespace

void AddInstalledSensorReads(ItemTable<ValidateItemHandler>& t) { t.Add(0x4246, V4246); }

}  // namespace cfgpro
