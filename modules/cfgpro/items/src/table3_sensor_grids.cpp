// Table 3 rows of the grids beside the sensors: the remote messages, a
// sensor's cross-calibration gases and the sensor sockets.
#include <algorithm>
#include <cstdio>
#include <set>

#include "cfgpro/summary_table.h"
#include "platform/text.h"

#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

// Fills three grids from the record: stored remote messages, one sensor's cross-calibration gases,
// and the sensor sockets. Each handler looks its controls up by place in the id list and returns 0
// when the grid it needs is not there; otherwise it resets the grid, adds the columns and then the
// rows. The socket handler first seeds two maps on the record from the sensor list, and from then
// on it shows the maps, not the list. Serials in that grid get an instrument-dependent prefix from
// the functions at the end.
std::string GridColumnTitle(const CfgproContext& ctx, const char* keyFormat, int i, const char* def) {
  char key[64];
  std::snprintf(key, sizeof key, keyFormat, i);
  return ctx.lang.Read(ctx.pages.textSection, key, def, 33);
}

// Remote messages: ten entries of 39 bytes, a packed time then the text.
constexpr uint32_t kRemoteMessages = 10, kRemoteMessageSize = 39, kRemoteTextSize = 33;

int Row7567(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid);
  const CtrlHandle button = c.Get(1, CtrlKind::Button);
  if (!grid || !button) return 0;
  IControlView& view = c.view();
  view.Enable(button, EditingAllowed(ctx));
  view.GridReset(grid);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Remote_Message_Col%d", 1, "Time"), 60);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Remote_Message_Col%d", 2, "Message"), 120);
  const auto table = d->area.Raw(area::RemoteMessages);
  // A table cut short gives only its whole entries: with 100 bytes, entries 0 and 1 end at 39 and
  // 78 and are read, while entry 2 would end at 117 and stops the loop.
  for (uint32_t i = 0; i < kRemoteMessages && (i + 1) * kRemoteMessageSize <= table.size(); ++i) {
    const uint8_t* entry = table.data() + i * kRemoteMessageSize;
    // The text need not end in zero within its 33 bytes.
    const std::string text = FixedAnsiToWide(reinterpret_cast<const char*>(entry + 6), kRemoteTextSize);
    // Skipping here, before a row is added, means grid rows and entry numbers can differ: when
    // entry 0 is empty, entry 1 takes the first row.
    if (text.empty()) continue;
    char16_t when[256] = {};
    // The time is the six bytes before the text, so 6 + 33 makes up the 39 bytes of an entry.
    InputModuleData_FormatDateTimeBin(&ctx.record, when, 256, entry, 6);
    const int row = view.GridAddRow(grid, {velmora::utf16ToUtf8(when), text});
    view.GridSetCellEditable(grid, row, 0, false);
    view.GridSetCellEditable(grid, row, 1, false);
  }
  return 1;
}

const char* CrossGasName(uint32_t id) {
  static const char* const kNames[] = {"HF", "HCL", "NO", "NO2"};
  // An id past the table gives an empty name, so the gas still gets its row and its other values
  // stay visible.
  return id < std::size(kNames) ? kNames[id] : "";
}

int Row2726(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  if (c.count() < 3 || index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return 0;
  const StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  // CrossCal may be null, so it is tested before use. A sensor without cross gases returns 0 with
  // no control touched.
  if (!s.Get(sensor::Installed) || !s.CrossCal || s.CrossCal->cross_gasnum() == 0) return 0;
  const CrossCalMessage& cross = *s.CrossCal;
  const CtrlHandle grid = c.Get(1, CtrlKind::Grid);
  if (!grid) return 0;
  c.Check(2, true);
  c.Check(0, cross.enable_crosscal());
  IControlView& view = c.view();
  view.GridReset(grid);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Sensor_CrossCal%d", 1, "Sensor Name"), 100);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Sensor_CrossCal%d", 2, "CF"), 100);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Sensor_CrossCal%d", 3, "Calibration time(s)"), 100);
  // The count comes from the instrument; the rows stop at the list's end.
  const int rows = std::min<int>(static_cast<int>(cross.cross_gasnum()), cross.gas_crosscal_size());
  for (int k = 0; k < rows; ++k) {
    const auto& gas = cross.gas_crosscal(k);
    // The factor is kept in hundredths, so 150 is shown as 1.50. Only the low byte of the time is
    // used.
    const int row = view.GridAddRow(grid, {CrossGasName(gas.gas_id()), FormatFixed(gas.cfvalue() / 100.0, 2),
                                           Dec(gas.crosscal_time() & 0xFF)});
    for (int col = 0; col < 3; ++col) view.GridSetCellEditable(grid, row, col, true);
    view.GridSetCellValidChars(grid, row, 1, "0123456789.");
    view.GridSetCellValidChars(grid, row, 2, "0123456789");
  }
  view.GridSetColumnWidth(grid, 2, 150);
  return 1;
}


// Packs socket, id and sub-id so that the low 16 bits name the sensor type alone: socket 2, id 3,
// sub-id 4 gives 0x020304. Row413B relies on this split to compare types across sockets.
uint32_t SlotKey(uint32_t socket, uint8_t id, uint8_t subId) {
  return socket << 16 | static_cast<uint32_t>(id) << 8 | subId;
}

int Row413B(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  // The first call seeds the socket maps from the sensor list; the record
  // keeps them.
  if (d->SupportedSensors.empty() || d->InstalledSensors.empty()) {
    // A count already on the record is kept; only zero is replaced by the length of the sensor
    // list.
    if (d->MaxSensor == 0) d->MaxSensor = static_cast<int32_t>(d->Sensors.size());
    for (const StruSensor& s : d->Sensors) {
      SensorSlot slot;
      slot.socket = s.Socket();
      slot.id = s.IdHigh();
      slot.subId = s.IdLow();
      slot.name = s.NameA.substr(0, 15);
      slot.serial = s.SerialA.substr(0, 15);
      d->SupportedSensors[SlotKey(slot.socket, slot.id, slot.subId)] = slot;
      // Keyed by socket alone, so of two sensors naming the same socket the later one stays, while
      // the supported map keeps both if their ids differ.
      d->InstalledSensors[slot.socket] = slot;
    }
  }
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid);
  const CtrlHandle serialEdit = c.Get(1, CtrlKind::Edit);
  if (!grid || !serialEdit) return 0;
  IControlView& view = c.view();

  // A negative limit becomes zero before the cast; otherwise it would turn into a huge string
  // length.
  const size_t limit = static_cast<size_t>(std::max(0, view.GetTextLimit(serialEdit)));
  const std::string mask(limit, 'A');
  // The prefix takes up part of the limit: for a limit of 12, "SC" plus twelve underscores is cut
  // back to "SC" and ten.
  std::string templ = SerialPrefix(ctx.record) + std::string(limit, '_');
  templ.resize(limit);
  const bool editable = EditingAllowed(ctx);

  view.GridReset(grid);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Sensor_Col%d", 1, "Location"), 120);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Sensor_Col%d", 2, "Sensor Name"), 120);
  FittedColumn(view, grid, GridColumnTitle(ctx, "Sensor_Col%d", 3, "Sensor SN"), 120);

  // An installed sensor is offered in its own socket only.
  std::map<uint32_t, SensorSlot> candidates = d->SupportedSensors;
  // The cap of 256 matches the lookups below, which narrow the socket to eight bits; a higher one
  // would wrap round to socket 0.
  const int sockets = std::clamp<int32_t>(d->MaxSensor, 0, 256);
  for (int p = 0; p < sockets; ++p) {
    auto in = d->InstalledSensors.find(static_cast<uint8_t>(p));
    if (in == d->InstalledSensors.end()) continue;
    for (auto it = candidates.begin(); it != candidates.end();) {
      const uint32_t k = it->first;
      // Compares types with the socket left out: with type 0x0304 installed in socket 0, the
      // candidate 0x010304 matches and is dropped from socket 1.
      const bool same = (k & 0xFFFF) == SlotKey(0, in->second.id, in->second.subId);
      // erase hands back the following entry, which is why the loop header has no step of its own.
      it = same && (k >> 16) != static_cast<uint32_t>(p) ? candidates.erase(it) : std::next(it);
    }
  }

  for (int p = 0; p < sockets; ++p) {
    std::vector<std::string> options;
    for (const auto& [key, slot] : candidates) {
      if ((key >> 16) != static_cast<uint32_t>(p)) continue;
      const std::string name = velmora::fromAnsi(slot.name);
      // Different ids can share a name, and the list shows such a name once.
      if (std::find(options.begin(), options.end(), name) == options.end()) options.push_back(name);
    }
    options.push_back("N/A");
    auto in = d->InstalledSensors.find(static_cast<uint8_t>(p));
    // An installed entry with an empty name counts as an empty socket, so it shows N/A and its
    // serial cell is locked.
    const bool fitted = in != d->InstalledSensors.end() && !in->second.name.empty();
    const std::string value = fitted ? velmora::fromAnsi(in->second.name) : "N/A";
    const std::string serial = fitted ? AddSerialPrefix(ctx.record, velmora::fromAnsi(in->second.serial)) : "";
    const int row = view.GridAddRow(grid, {Dec(p + 1), value, serial});
    view.GridSetCellEditable(grid, row, 0, false);
    view.GridSetCellOptions(grid, row, 1, options);
    if (fitted) {
      view.GridSetCellMask(grid, row, 2, mask, templ);
      view.GridSetCellEditable(grid, row, 1, editable);
      view.GridSetCellEditable(grid, row, 2, editable);
    } else {
      view.GridSetCellEditable(grid, row, 2, false);
    }
  }
  view.GridSetColumnWidth(grid, 0, 80);
  return 1;
}

}  // namespace

void AddSensorGridRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x7567, Row7567);
  t.Add(0x2726, Row2726);
  t.Add(0x413B, Row413B);
}

}  // namespace cfgpro::show

namespace cfgpro {

std::string SerialPrefix(const InputModuleData& record) {
  return InputModuleData_Is3GPID(&record) || InputModuleData_IsPellum3(&record) || InputModuleData_Is7HV(&record)
             ? "S0"
             : "SC";
}

// Only a serial of exactly ten characters gets the two-character prefix, so one already at twelve
// is not prefixed twice. The length is taken in UTF-16 units because UTF-8 bytes would overcount
// non-ASCII text.
std::string AddSerialPrefix(const InputModuleData& record, const std::string& serial) {
  return velmora::utf8ToUtf16(serial).size() == 10 ? SerialPrefix(record) + serial : serial;
}

std::string GetSensorSerialText(const InputModuleData& record, const StruSensor& sensor) {
  return AddSerialPrefix(record, velmora::fromAnsi(sensor.SerialA));
}

}  // namespace cfgpro
