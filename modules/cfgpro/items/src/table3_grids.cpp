// Table 3 rows of the gas library grids: the custom gases, a sensor's
// calibration references, a gas bottle, the user's and the last used gas
// lists and the library header.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/record_time.h"
#include "cfgpro/summary_table.h"
#include "cfgpro/value_conversions.h"
#include "platform/text.h"

#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

constexpr std::string_view kDecimalChars = "0123456789.";
constexpr std::string_view kDigitChars = "0123456789";
// Marks the calibration reference that the sensor has selected; the other rows of that grid get
// kGridColor.
constexpr uint32_t kSelectedRowColor = 0x4040FF;
constexpr uint32_t kGridColor = 0xFF000000u;
constexpr uint32_t kBottleGasMax = 8;

// A column title from the page texts of the instrument family, its built-in
// English text when the language file has none.
std::string Title(const CfgproContext& ctx, const char* keyFormat, int i, const char* def, size_t chars = 32) {
  // The number goes into the key format, so "CustomGas_Col%d" with i = 3 looks up
  // "CustomGas_Col3".
  char key[64];
  std::snprintf(key, sizeof key, keyFormat, i);
  return ctx.lang.Read(ctx.pages.textSection, key, def, chars + 1);
}

// N is taken from the title array, so the number of columns follows the array. Keys count up from
// firstKey: with 2, as the gas bottle grid passes, the first title is read from key 2 and the next
// from key 3.
template <size_t N>
void InsertColumns(IControlView& view, CtrlHandle grid, const CfgproContext& ctx, const char* keyFormat,
                   const char* const (&titles)[N], int width, int firstKey = 1, size_t chars = 32) {
  for (size_t i = 0; i < N; ++i)
    FittedColumn(view, grid, Title(ctx, keyFormat, firstKey + static_cast<int>(i), titles[i], chars), width);
}

// A column set to a width of its own after the rows keeps room for its title.
void SetColumnWidthAtLeastTitle(IControlView& view, CtrlHandle grid, int col, int width) {
  // The fixed width is set first and the fit to the title runs after it. In the other order the
  // fixed width would replace the fitted one and could cut off a long translated title.
  view.GridSetColumnWidth(grid, col, width);
  config_controls::FitGridColumnToText(view, grid, col, view.GridColumnTitle(grid, col));
}

// Fixed-width narrow texts need not end in a zero: read within their width.
std::string Narrow(const uint8_t* p, int width) { return FixedAnsiToWide(reinterpret_cast<const char*>(p), width); }

// Builds the value byte by byte, lowest byte first, so it works at any alignment: 01 02 00 00
// gives 513. Each byte is widened before its shift, since a last byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Copies the bytes because the record pointer need not be aligned for a float, and reading through
// a cast pointer would break the aliasing rules. The caller must have four readable bytes at p.
float F32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// A gas name as a fixed buffer of `units` UTF-16 units holds it.
std::string CutName(const std::string& name, size_t units) { return velmora::cutToUtf16Units(name, units); }

// Writes up to six significant digits without trailing zeros and independent of the locale. A
// float 0.1 widened to double is 0.10000000149, which six digits bring back to "0.1". A failed
// conversion gives an empty text.
std::string General(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// A sensor counts as PID when it belongs to any one of the three categories.
bool IsPid(const CfgproContext& ctx, const StruSensor& s) {
  for (uint8_t c : {modkit::kSensorPid106, modkit::kSensorPid117, modkit::kSensorPid98})
    if (ctx.sensors.IsSensorCategory(s.IdHigh(), s.IdLow(), c)) return true;
  return false;
}

// Cells of one grid row, each with its valid characters and options.
struct Cell {
  std::string text;
  // When empty, AddRow sets no character limit on the cell.
  std::string_view valid;
  // Not owned by the cell. The list must stay alive until AddRow has handed it to the grid, so
  // callers keep it in a local variable that outlives the cells.
  const std::vector<std::string>* options = nullptr;
};

// The row is added with its texts first, because the settings of each cell need the row number
// that GridAddRow returns. The editable flag applies to the whole row; a caller that wants one
// column locked changes that cell afterwards.
int AddRow(IControlView& view, CtrlHandle grid, const std::vector<Cell>& cells, bool editable) {
  std::vector<std::string> texts;
  texts.reserve(cells.size());
  for (const Cell& c : cells) texts.push_back(c.text);
  const int row = view.GridAddRow(grid, texts);
  for (size_t col = 0; col < cells.size(); ++col) {
    const int c = static_cast<int>(col);
    if (!cells[col].valid.empty()) view.GridSetCellValidChars(grid, row, c, cells[col].valid);
    if (cells[col].options) view.GridSetCellOptions(grid, row, c, *cells[col].options);
    view.GridSetCellEditable(grid, row, c, editable);
  }
  return row;
}

// -- 0x217C: the eight custom gases.

int Row217C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  // The two record formats differ in their correction factors: the first has one set of three, the
  // second has a 7R and a 4R set. That makes 13 columns against 16, and the cells pushed for each
  // gas must follow the order of the titles.
  Controls c(ctx, ids);
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid);
  if (!grid) return 0;
  IControlView& view = c.view();
  const CGasInfo& gas = d->Gas;
  const bool first = gas.IsFirstFormat();
  const bool editable = EditingAllowed(ctx);
  view.GridReset(grid);
  if (first) {
    static const char* const titles[] = {"Gas Name",   "Formula",   "CAS Gas Number", "Mass Weight", "CF 9.8",
                                         "CF 10.6",    "CF 11.7",   "CF LEL",         "High Alarm",  "Low Alarm",
                                         "TWA Alarm",  "STEL Alarm", "Span"};
    InsertColumns(view, grid, ctx, "CustomGas_Col%d", titles, 80);
  } else {
    static const char* const titles[] = {"Gas Name",   "Formula",    "CAS Gas Number", "Mass Weight",
                                         "CF 9.8 7R",  "CF 10.6 7R", "CF 11.7 7R",     "CF 9.8 4R",
                                         "CF 10.6 4R", "CF 11.7 4R", "CF LEL",         "High Alarm",
                                         "Low Alarm",  "TWA Alarm",  "STEL Alarm",     "Span"};
    InsertColumns(view, grid, ctx, "CustomGas2_Col%d", titles, 80);
  }
  // Gathered over all sensors first, because the column hiding and the choice of the LEL factor
  // both depend on what is fitted, not on a single gas.
  bool lel = false, qelLel = false, pid = false;
  for (const StruSensor& s : d->Sensors) {
    lel = lel || ctx.sensors.IsLelSensor(s.IdHigh(), s.IdLow());
    qelLel = qelLel || ctx.sensors.IsQelLelSensor(s.IdHigh(), s.IdLow());
    pid = pid || IsPid(ctx, s);
  }
  // Only these two families hide factor columns that no fitted sensor uses. A width of 0 keeps the
  // column in the grid, so the column numbers of the cells do not shift.
  if (InputModuleData_IsPellum3(&ctx.record) || InputModuleData_Is7HV(&ctx.record)) {
    if (!pid)
      for (int col : {4, 5, 6}) view.GridSetColumnWidth(grid, col, 0);
    // "CF LEL" is column 7 of the first format and column 10 of the second, which has three more
    // factor columns before it.
    if (!lel && !qelLel) view.GridSetColumnWidth(grid, first ? 7 : 10, 0);
  }
  const uint16_t lamp = gas.GetLampType();
  // With lamp type 3 or 5, a first-format record keeps its alarm values and span four bytes
  // further on. The second format has one layout for every lamp.
  const bool lampForm = first && (lamp == 3 || lamp == 5);
  auto* list = d->info.mutable_gas_info()->mutable_custom_gas_list();
  // Emptied first because the loop appends eight entries; showing the item again would otherwise
  // leave sixteen.
  list->Clear();
  for (size_t k = 0; k < 8; ++k) {
    const uint8_t* r = first ? gas.customGas1[k].data() : gas.customGas2[k].data();
    // The message gets the raw record, so nothing is lost to the rounding and selection made for
    // the grid cells.
    list->Add()->set_gas_struct(std::string(reinterpret_cast<const char*>(r), kGasRecordSize));
    // The texts fill 48 + 16 + 16 bytes, which puts the mass weight at offset 80 in both formats.
    std::vector<Cell> cells = {{Narrow(r, 48), {}}, {Narrow(r + 48, 16), {}}, {Narrow(r + 64, 16), {}},
                               {FormatFixed(F32(r + 80), 3), kDecimalChars}};
    if (first) {
      for (int at : {84, 88, 92}) cells.push_back({FormatFixed(F32(r + at), 2), kDecimalChars});
      // The LEL factor is read at 96, except that a QEL LEL sensor combined with the lamp layout
      // takes it from 104. That is possible because the alarm values of that layout begin only at
      // 108.
      cells.push_back({FormatFixed(F32(r + (lampForm && qelLel ? 104 : 96)), 2), kDecimalChars});
      // Five integers of four bytes follow: offsets 104 to 120 normally, 108 to 124 in the lamp
      // layout. They are the high, low, TWA and STEL alarms and the span.
      const int alarms = lampForm ? 108 : 104;
      for (int i = 0; i < 5; ++i)
        cells.push_back({Dec(static_cast<int32_t>(U32(r + alarms + 4 * i))), kDigitChars});
    } else {
      // Seven factors run from 84 to 108 and the integers start at 116; the four bytes at 112 are
      // not shown. With the four cells above this makes 4 + 7 + 5 = 16, one for each title.
      for (int at : {84, 88, 92, 96, 100, 104, 108}) cells.push_back({FormatFixed(F32(r + at), 2), kDecimalChars});
      for (int at : {116, 120, 124, 128, 132}) cells.push_back({Dec(static_cast<int32_t>(U32(r + at))), kDigitChars});
    }
    AddRow(view, grid, cells, editable);
  }
  return 1;
}

// -- 0x417D: the calibration references of one sensor.

struct RefForm {
  GasTableEntry::Form form;
  uint32_t base, size;
  int calType, calPos, measType, measPos, date, unit, resolution, cf;
  // The order must match the titles from "High Alarm" to "Span", since the cells are pushed in
  // this order.
  int scaled[7];  // high, low, drift, over range, TWA, STEL, span
  int spanH, flags;
};
// The offsets are not ascending: high lies after low (64 and 60), and TWA after STEL (84 and 80).
// Sorting them would swap the columns.
constexpr RefForm kForm180{GasTableEntry::Form::Bytes180,
                           calref::kBlocksB,
                           calref::kBlockBSize,
                           24, 26, 28, 30, 118, 32, 52, 56,
                           {64, 60, 68, 72, 84, 80, 92}, 96, 116};
// Each field lies four bytes earlier than in the longer form, for example the date at 114 instead
// of 118. A field added to one form needs its offset in the other as well.
constexpr RefForm kForm172{GasTableEntry::Form::Bytes172,
                           calref::kBlocksA,
                           calref::kBlockASize,
                           20, 22, 24, 26, 114, 28, 48, 52,
                           {60, 56, 64, 68, 80, 76, 88}, 92, 112};

// Goes from the sensor's index to its socket, and from the socket to the calibration entry k. The
// message entry is filed under k, not under the sensor index, so the two numbers must not be
// mixed.
int Row417D(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  if (c.count() < 1 || index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return 0;
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid);
  if (!grid) return 0;
  const uint8_t socket = d->Sensors[static_cast<size_t>(index)].Socket();
  const int k = d->Gas.FindCalRefIndex(socket);
  // A sensor without a calibration entry is no error: the grid and the message stay as they are.
  if (k < 0) return 1;
  const CalRefInfo& entry = d->Gas.calRefs[static_cast<size_t>(k)];
  // Counts from 1, like the loop over the references below. A value outside 1 to kBlockCount
  // highlights no row.
  const uint32_t selected = entry.Get(calref::CalRefIndex);

  auto* refs = d->info.mutable_gas_info()->mutable_sensor_cal_ref_info();
  // The first sensor shown makes room for all entries, so later sensors can fill theirs in any
  // order. The loop after it covers a list that already exists but is too short for k.
  if (refs->empty())
    for (size_t i = 0; i < d->Gas.calRefs.size(); ++i) refs->Add();
  while (refs->size() <= k) refs->Add();
  auto* info = refs->Mutable(k);
  info->set_index(socket);
  // Required by the message; the same value item 0x4178 mirrors.
  info->set_cal_ref_index(selected);

  IControlView& view = c.view();
  view.GridReset(grid);
  static const char* const titles[] = {"Calibration Gas", "Measurement Gas", "Last Cal Date", "Resolution",
                                       "CF",              "High Alarm",      "Low Alarm",     "Drift Alarm",
                                       "OverRange",       "TWA Alarm",       "STEL Alarm",    "Span",
                                       "Span H"};
  // The two gas names and the date get wider columns than the numbers.
  for (int i = 0; i < 13; ++i)
    FittedColumn(view, grid, Title(ctx, "CalRef_Col%d", i + 1, titles[i]), i < 3 ? 120 : 80);

  // The flag tells which layout the entry was written in. All offsets below come from f, so this
  // choice must precede any read of a block.
  const RefForm& f = entry.Get(calref::FormFlag) ? kForm180 : kForm172;
  // Rebuilt only when the count is wrong. Otherwise the existing entries are reused and each raw
  // block is overwritten in place.
  if (info->cal_ref_size() != static_cast<int>(calref::kBlockCount)) {
    info->clear_cal_ref();
    for (uint32_t r = 0; r < calref::kBlockCount; ++r) info->add_cal_ref();
  }
  for (uint32_t r = 1; r <= calref::kBlockCount; ++r) {
    // r counts from 1 to compare with the selected reference, so the address uses r - 1: reference
    // 3 starts two block sizes after the base.
    const uint8_t* ref = entry.data() + f.base + f.size * (r - 1);
    const uint32_t color = selected == r ? kSelectedRowColor : kGridColor;
    info->mutable_cal_ref(static_cast<int>(r - 1))->set_cal_ref_raw(std::string(reinterpret_cast<const char*>(ref), f.size));

    std::vector<std::string> cells;
    cells.push_back(CutName(d->Gas.GetSensorGasName(U16(ref + f.calPos), ref[f.calType]), 128));
    cells.push_back(CutName(d->Gas.GetSensorGasName(U16(ref + f.measPos), ref[f.measType]), 128));
    const uint8_t* date = ref + f.date;
    // Five zero bytes mean that no date is stored, which shows as "N/A". One nonzero byte is
    // enough to have it formatted.
    if (std::any_of(date, date + 5, [](uint8_t b) { return b != 0; })) {
      // Zero-filled so that the text reads as empty if the formatter writes nothing.
      char16_t text[256] = {};
      InputModuleData_FormatDateTimeBin(&ctx.record, text, 256, date, 5);
      cells.push_back(velmora::utf16ToUtf8(text));
    } else {
      cells.push_back("N/A");
    }
    cells.push_back(General(F32(ref + f.resolution)) + " " + ctx.units.GetUnitName(ref[f.unit]));
    cells.push_back(FormatFixed(F32(ref + f.cf), 2));
    const GasTableEntry numbers(ref, f.form);
    for (int at : f.scaled) cells.push_back(numbers.FormatValue(U32(ref + at)));
    // The top bit of the flags says whether there is a second span value. Without it the cell
    // shows "N/A" and the bytes at spanH are not read.
    cells.push_back(ref[f.flags] & 0x80 ? numbers.FormatValue(U32(ref + f.spanH)) : "N/A");

    const int row = view.GridAddRow(grid, cells);
    // Thirteen is the number of titles and also of cells: two gases, date, resolution, factor,
    // seven scaled values and Span H. A new column must change all three places.
    for (int col = 0; col < 13; ++col) {
      view.GridSetCellEditable(grid, row, col, false);
      view.GridSetCellBackColor(grid, row, col, color);
    }
  }
  return 1;
}

// -- 0x5110: one gas bottle.

std::vector<std::string> BottleGasNames(const CfgproContext& ctx) {
  std::vector<std::string> names = FillBuiltInGasNames();
  if (GetNormalisedInstrumentId(ctx.record.id) == 0x04210000) {
    // This model has no sensor for these gases; a name that only begins
    // with one of them stays.
    std::erase_if(names, [](const std::string& n) {
      // The position of the formula decides. A name with "NH3" somewhere after its start is
      // dropped, as in "Ammonia (NH3)", while one that merely starts with "NH3" stays.
      for (const char* g : {"Cl2", "ClO2", "NH3"}) {
        const size_t at = n.find(g);
        if (at != std::string::npos && at >= 1) return true;
        // A name that starts with the formula is still dropped when the formula occurs again
        // later, as in "Cl2 (Cl2)". Searching from 1 skips the first occurrence.
        if (at == 0 && n.find(g, 1) != std::string::npos) return true;
      }
      return false;
    });
  }
  return names;
}

// A date the picker can show; others make it show the present time.
bool IsShowableDate(const SystemTime& t) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked here because it indexes the table below; a month of 0 or 13 would read
  // outside it.
  if (t.wYear < 1752 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  // The table gives February 29 days, and this lowers it to 28 outside leap years. 2000 is a leap
  // year by the rule of 400, 1900 is not.
  const int limit = t.wMonth == 2 && !leap ? 28 : days[t.wMonth - 1];
  return t.wDay <= limit && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

// Controls and index are checked first, so a page that does not fit returns 0 before any control
// or message field changes. A sub of 2 means a page with a fourth control for the expiration date.
int Row5110(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int sub) {
  Controls c(ctx, ids);
  CGasInfo& gas = d->Gas;
  if (c.count() < 3 || index < 0 || static_cast<size_t>(index) >= gas.bottles.size()) return 0;
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid), count = c.Get(1), lot = c.Get(2);
  if (!grid || !count || !lot) return 0;
  CtrlHandle picker = config_controls::kNoControl;
  if (sub == 2) {
    // The dates are held in a list of their own, which may be shorter than the list of bottles, so
    // the index is checked against both.
    if (static_cast<size_t>(index) >= gas.bottleDates.size() || c.count() < 4) return 0;
    picker = c.Get(3);
    if (!picker) return 0;
  }
  IControlView& view = c.view();
  const GasBottle& b = gas.bottles[static_cast<size_t>(index)];
  const bool allowed = EditingAllowed(ctx);
  // A set low bit locks the gas count and the gas table, whatever the user's rights. The lot
  // number and the date depend on the rights alone.
  const bool editable = (b.Get(bottle::Configurable) & 1) == 0 && allowed;
  const uint32_t gasCount = b.Get(bottle::GasCount);

  view.SetText(count, Dec(gasCount));
  view.Enable(count, editable);
  const std::string lotText = Narrow(b.data() + bottle::LotNumber.offset, 16);
  view.SetText(lot, lotText);
  view.Enable(lot, allowed);

  // The message list is filled up to the number of bottles, so Mutable(index) is valid in whatever
  // order the bottles are shown.
  auto* bottles = d->info.mutable_gas_info()->mutable_gas_bottle();
  while (bottles->size() < static_cast<int>(gas.bottles.size())) bottles->Add();
  auto* m = bottles->Mutable(index);
  m->set_status(b.Get(bottle::Status));
  m->set_gas_count(gasCount);
  m->set_configurable(b.Get(bottle::Configurable));
  m->set_group(b.Get(bottle::Group));
  m->set_gas_lot_number(velmora::toAnsi(lotText));

  if (sub == 2) {
    const SystemTime& stored = gas.bottleDates[static_cast<size_t>(index)];
    view.SetDateTimeFormat(picker, velmora::utf16ToUtf8(std::u16string_view(
                                       ctx.record.dateFormat, std::char_traits<char16_t>::length(ctx.record.dateFormat))));
    if (IsShowableDate(stored)) {
      view.SetDateTime(picker, stored);
    } else {
      // A date that cannot be shown makes the picker display the current time, taken from the
      // context or, when that is 0, from the system clock. The message still gets the stored date,
      // so the two may differ here.
      SystemTime now{};
      UnixToLocalSystemTime(ctx.now ? ctx.now : static_cast<int64_t>(std::time(nullptr)), &now);
      view.SetDateTime(picker, now);
    }
    m->set_gmt_gas_bottle_expiration_date(SystemTimeToSeconds(stored));
    view.Enable(picker, allowed);
  }

  view.GridReset(grid);
  static const char* const titles[] = {"Gas Name", "Concentration", "Unit", "Purge Time(Sec.)", "Soak Time(Sec.)"};
  // The title keys of this grid start at 2, and its titles may be longer than the default 32
  // characters.
  InsertColumns(view, grid, ctx, "GasBottle_Col%d", titles, 80, 2, 100);

  // The cells below only point to this list and to the units, so both must live until the last row
  // has been added.
  const std::vector<std::string> names = BottleGasNames(ctx);
  const std::vector<std::string> units = ctx.units.FillUnitNameList(1);
  // The count comes from the instrument or a file; a bottle holds eight.
  const uint32_t shown = std::min(gasCount, kBottleGasMax);
  // Brings a reused table to exactly the shown number of rows. With a stored count of 12, eight
  // gases are packed and listed, while the gas count in the edit and in the message remains 12.
  auto* table = m->mutable_gas_table();
  while (table->size() > static_cast<int>(shown)) table->RemoveLast();
  while (table->size() < static_cast<int>(shown)) table->Add();
  for (uint32_t j = 0; j < shown; ++j) {
    PackBottleGas(table->Mutable(static_cast<int>(j)), b, j);
    const uint8_t* g = b.data() + bottle::GasOffset(j);
    // Offsets within one gas record: the unit at 4, the name at 10, the purge time at 63 and the
    // soak time at 65. The times start at odd offsets, which is why they are read byte by byte.
    const std::vector<Cell> cells = {{Narrow(g + 10, 48), {}, &names},
                                     {FormatScaledConcentration(g), kDecimalChars},
                                     {ctx.units.GetUnitName(g[4]), {}, &units},
                                     {Dec(U16(g + 63)), kDigitChars},
                                     {Dec(U16(g + 65)), kDigitChars}};
    AddRow(view, grid, cells, editable);
  }
  SetColumnWidthAtLeastTitle(view, grid, 0, 100);
  return 1;
}

// -- 0x4179, 0x417C: the user's gases and the last ten used.

struct ListEntry {
  int position;
  int type;
};
// An entry takes eight bytes: the position in the first two and a signed type in the last four;
// bytes 2 and 3 are ignored. Entry 2 therefore starts at byte 16. k must be below kCgsListSize /
// 8.
ListEntry EntryAt(const std::array<uint8_t, kCgsListSize>& list, size_t k) {
  const uint8_t* p = list.data() + 8 * k;
  return {U16(p), static_cast<int32_t>(U32(p + 4))};
}

int Row4179(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid);
  if (!grid) return 0;
  IControlView& view = c.view();
  const CGasInfo& gas = d->Gas;
  const bool allowed = EditingAllowed(ctx);
  view.GridReset(grid);
  static const char* const titles[] = {"Gas Table", "Gas Index", "Gas Name"};
  InsertColumns(view, grid, ctx, "MyGas_Col%d", titles, 150);
  auto* list = d->info.mutable_gas_info()->mutable_my_gas_list();
  list->Clear();
  std::vector<std::string> types;
  for (const IGT_Table& t : gas.igtTables) types.push_back(gas.IgtTypeName(t.type));
  for (size_t k = 0; k < kCgsListSize / 8; ++k) {
    const ListEntry e = EntryAt(gas.my_gas_list, k);
    // Added before the check for choices, so the message has every entry even when the grid has no
    // row for it. A grid row number is therefore not always the entry number.
    auto* cgs = list->Add();
    cgs->set_table_index(static_cast<uint32_t>(e.position));
    cgs->set_igt_type(e.type);
    // Custom gases have a name list of their own; other types list the gases of their library
    // table.
    const std::vector<std::string> choices = e.type == kIgtCustom ? gas.GetCustomGasList() : gas.FillGasList(e.type);
    // A gas table the library does not hold has nothing to choose from.
    if (choices.empty()) continue;
    // The gas index is shown counting from 1, so the first gas of a table appears as "1", while
    // the message keeps the stored position.
    const std::vector<Cell> cells = {
        {gas.IgtTypeName(e.type), {}, &types},
        {Dec(static_cast<int>(gas.GetSensorGasIndex(e.position, e.type)) + 1), {}, &choices},
        {CutName(gas.GetSensorGasName(e.position, e.type), 256), {}}};
    const int row = AddRow(view, grid, cells, allowed);
    // The name follows from the table and index in the other two columns, so it is locked even
    // when the row is editable.
    view.GridSetCellEditable(grid, row, 2, false);
  }
  return 1;
}

// Reads entries of the same form as Row4179, but as a plain record of use: no cell can be edited
// or has options, and an entry is listed even if its table has no gases.
int Row417C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const CtrlHandle grid = c.Get(0, CtrlKind::Grid);
  if (!grid) return 0;
  IControlView& view = c.view();
  const CGasInfo& gas = d->Gas;
  view.GridReset(grid);
  static const char* const titles[] = {"Gas Table", "Gas Index", "Gas Name"};
  InsertColumns(view, grid, ctx, "LastTen_Col%d", titles, 100);
  auto* list = d->info.mutable_gas_info()->mutable_last_gas_list();
  list->Clear();
  for (size_t k = 0; k < kCgsListSize / 8; ++k) {
    const ListEntry e = EntryAt(gas.last_gas_list, k);
    auto* cgs = list->Add();
    cgs->set_table_index(static_cast<uint32_t>(e.position));
    cgs->set_igt_type(e.type);
    const std::vector<Cell> cells = {{gas.IgtTypeName(e.type), {}},
                                     {Dec(static_cast<int>(gas.GetSensorGasIndex(e.position, e.type)) + 1), {}},
                                     {CutName(gas.GetSensorGasName(e.position, e.type), 256), {}}};
    AddRow(view, grid, cells, false);
  }
  SetColumnWidthAtLeastTitle(view, grid, 2, 150);
  return 1;
}

// -- 0x217D: the library header.

int Row217D(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 4) return 0;
  const auto& h = d->Gas.headerBlock;
  const std::string texts[] = {d->Gas.FormatRevision(), Narrow(h.data() + header::Date.offset, 12),
                               Narrow(h.data() + header::Time.offset, 12), Dec(h.Get(header::Total))};
  // The texts stand in the order of the page's controls: revision, date, time and total. A missing
  // control ends the row with 0, and the message stays untouched because it is filled after the
  // loop.
  for (int i = 0; i < 4; ++i) {
    const CtrlHandle ctrl = c.Get(i);
    if (!ctrl) return 0;
    c.view().SetText(ctrl, texts[i]);
  }
  auto* g = d->info.mutable_gas_info();
  PackGasHeader(h, *g->mutable_gas_header());
  g->set_gas_lib_ver(h.Get(header::Version));
  return 1;
}

}  // namespace

// Makes the grid rows known to the item table. Each number here matches the one in its function's
// name, and the functions cannot be reached from outside this file in any other way.
void AddGridRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x217C, Row217C);
  t.Add(0x417D, Row417D);
  t.Add(0x5110, Row5110);
  t.Add(0x4179, Row4179);
  t.Add(0x417C, Row417C);
  t.Add(0x217D, Row217D);
}

}  // namespace cfgpro::show
