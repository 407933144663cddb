/*
 * Turns events into protobuf messages and sends them from a queue's worker. QueueUpload gives the
 * event to the queue, whose callback is Send; that asks the service for its record count and,
 * unless the count covers the event, builds and sends one message per chunk of rows. The readings
 * are taken from the sheets that BuildSheet makes with the context in UploadIdentity. That context
 * points at the uploader's own record, so the worker has to end before the uploader's members go.
 */
#include "logbook/download/datalog_upload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "logbook/event_time.h"
#include "logbook/value_decode.h"
#include "modkit/sensor_tables.h"
#include "platform/text.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"

namespace logbook::download {
namespace {

namespace cdb = message::commondatabase;
namespace qel = message::qelinstrument;

std::string Utf8(const std::u16string& text) { return velmora::utf16ToUtf8(text); }

// "%c%d.%02d%c" of the firmware text: the trailing letter's code, or a
// blank when there is none.
qel::Firmware_Version FirmwareOf(const std::u16string& text) {
  qel::Firmware_Version v;
  const std::string t = velmora::utf16ToUtf8(text);
  char lead = 0, letter = 0;
  int major = 0, minor = 0;
  // The number of matched fields decides which parts count: "K5.02B" matches four and gives 5, 2
  // and 66, while "K5.02" matches three and gets the blank, 32. Text that does not match leaves
  // major and minor at 0.
  const int n = std::sscanf(t.c_str(), "%c%d.%02d%c", &lead, &major, &minor, &letter);
  v.set_u8_major(static_cast<uint32_t>(n >= 2 ? major : 0));
  v.set_u8_minor(static_cast<uint32_t>(n >= 3 ? minor : 0));
  v.set_u8_patch(n >= 4 && letter ? static_cast<uint8_t>(letter) : 32u);
  return v;
}

// Reads eight bytes as a little-endian number by taking the highest offset first: E8 03 followed
// by six zero bytes gives 1000. The record must reach at least to at + 7.
uint64_t RawLimit(const SensorInfo& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | s.record[at + static_cast<size_t>(i)];
  return v;
}

// The first measurement column of the record sheet: after the row number,
// the site ID (site-ID mode), the time, the GPS parts and the 'K' snapshot
// columns.
size_t FirstMeasureColumn(const EventAll& e) {
  // A plain event without GPS starts at column 2; a site-ID event with GPS that is not in the 'K'
  // site mode starts at 2 + 1 + 3 = 6.
  return (e.IsSiteIdMode() ? 2 : 1) + 1 + (e.gpsFlag ? 3 : 0) + (e.IsKSiteIdMode() ? 4 : 0);
}

// Null stands for a missing column as well as a column too short for the row; the callers then
// send 0.
const SheetColumn* Column(const SheetColumns& sheet, size_t column, uint32_t row) {
  if (column >= sheet.size() || row >= sheet[column].size()) return nullptr;
  return &sheet[column];
}

void FillCommonInfo(const EventAll& e, const UploadIdentity& who, qel::InstrumentCommonInfo& info) {
  info.set_serial_number(Utf8(e.FormatUnitSerial()));
  info.set_product_id(e.GetInstrumentId());
  info.set_product_type(2);
  // An event whose model code differs from the connected instrument's must not travel under that
  // instrument's product name.
  info.set_product_name(e.GetModelCode() == who.instrumentId ? Utf8(who.productName) : "unknown");
  *info.mutable_firmware_version() = FirmwareOf(e.FormatFirmware(who.context));
}

}  // namespace

UploadIdentity UploadIdentity::FromRecord(const InputModuleData& record) {
  UploadIdentity who;
  size_t n = 0;
  while (n < std::size(record.productName) && record.productName[n]) ++n;
  who.productName.assign(record.productName, n);
  // The code may sit alone in the top byte or alone in the one below: 0x05000000 and 0x00050000
  // both become 5. With both or neither set, the id is kept except for bits 4 to 7 and 15, so
  // 0x05030000 stays as it is.
  const uint32_t id = record.id, b2 = id >> 16 & 0xFF, b3 = id >> 24;
  if (b3 && !b2) who.instrumentId = b3;
  else if (b2 && !b3) who.instrumentId = b2;
  else who.instrumentId = id & ~0x80F0u;
  who.gasMonitor = record.extra.gasMonitor == 1;
  return who;
}

void BuildGetInstrumentDatalogList(const EventAll& e, cdb::GetInstrumentDatalogList& out) {
  out.set_instrument_sn(Utf8(e.FormatUnitSerial()));
  out.set_gmt_timestamp_start(EventTimeToTime64(e.GetStartTime()));
  out.set_gmt_timestamp_stop(EventTimeToTime64(e.GetEndTime()));
  // One record is enough, since Send looks only at the total count.
  out.set_start_index(0);
  out.set_required_count(1);
  out.set_is_require_total_count(true);
}

// Each message repeats the common info, the raw header and the sensor settings, so no chunk
// depends on an earlier one. A start at or past the row count gives a message without records, and
// the result is still true.
bool BuildUpdateInstrumentDatalog(EventAll& e, const UploadIdentity& who, cdb::UpdateInstrumentDatalog& out,
                                  uint32_t count, uint32_t start) {
  FillCommonInfo(e, who, *out.mutable_instrument_common_info());
  auto* event = out.add_instrument_datalog_event();
  auto* fixed = event->mutable_fixed_info();
  *fixed->mutable_common_info() = out.instrument_common_info();
  const int64_t startTime = EventTimeToTime64(e.GetStartTime());
  fixed->set_gmt_start_time(startTime);
  fixed->set_gmt_stop_time(EventTimeToTime64(e.GetEndTime()));
  fixed->set_fixe_info_raw(std::string(e.header.bytes.begin(), e.header.bytes.end()));

  const bool wideMask = e.header.IsHLFamily();
  for (const auto& s : e.sensors) {
    auto* basic = event->add_config_info()->mutable_basic_info();
    auto* common = basic->mutable_common_info();
    // The sub-ID takes the low byte: sensor 3 with sub-ID 2 is sent as 770.
    common->set_sensor_id(s.sensorId() * 256 + s.subId());
    common->set_sensor_name(Utf8(s.FormatName(e.header, who.context)));
    common->set_unit_id(s.unitCode());
    common->set_unit_name(who.unitName ? who.unitName(s.unitCode()) : std::string());
    common->set_decimal_point(static_cast<int32_t>(s.decimalPoint()));
    if (std::u16string sn; s.FormatSerial(e.header, sn) && !sn.empty()) basic->set_sensor_sn(Utf8(sn));
    auto* limits = basic->mutable_limit_info();
    // The slot bits tested below all lie in the low byte, so the narrowing changes only the mask
    // that is sent, not which limits are added.
    const uint16_t mask = wideMask ? s.alarmMask() : static_cast<uint8_t>(s.alarmMask());
    limits->set_limit_mask(mask);
    limits->set_gmt_last_update_time(startTime);
    // `at` is the record offset where RawLimit begins its eight bytes.
    struct Slot { const char* name; uint16_t bit; size_t at; };
    static const Slot gas[] = {{"low", 0x002, 29}, {"high", 0x004, 37}, {"over", 0x010, 53}, {"stel", 0x020, 61}, {"twa", 0x040, 69}};
    static const Slot other[] = {{"low", 0x002, 104}, {"high", 0x004, 112}, {"over", 0x010, 120}};
    // The 'F', 'H' and 'L' parsers keep their limits in the gas-monitor
    // slots whatever the instrument; only the older families move them.
    static const Slot otherFhl[] = {{"low", 0x002, 29}, {"high", 0x004, 37}, {"over", 0x010, 53}};
    const Slot* slots = who.gasMonitor ? gas : e.header.IsFHLFamily() ? otherFhl : other;
    // The length of `other` also serves `otherFhl`, so those two tables must keep the same number
    // of entries.
    const size_t n = who.gasMonitor ? std::size(gas) : std::size(other);
    for (size_t i = 0; i < n; ++i) {
      if (!(mask & slots[i].bit)) continue;
      // Both divisors fall back to 1 when zero. The raw value is rounded to a whole number before
      // the decimal scale is applied: raw 3460 with divisor 100 and scale 10 gives 35, then 3.5.
      const double divisor = s.rawDivisor() ? s.rawDivisor() : 1;
      const double decimals = s.decimalPoint() ? s.decimalPoint() : 1;
      auto* limit = limits->add_limit_value();
      limit->set_name(slots[i].name);
      limit->set_limit_value(static_cast<float>(
          static_cast<uint32_t>(static_cast<double>(RawLimit(s, slots[i].at)) / divisor + 0.5) / decimals));
    }
  }

  // Every number sent is the one the sheet shows.
  e.BuildSheet(who.context);
  const auto& sheet = e.sheet.recordSheet;
  const auto& twaStel = e.sheet.twaStelSheet;
  const uint32_t rows = e.GetRowCount();
  // The sum is made in 64 bits so that a large start cannot wrap. With 200 rows, start 180 and
  // count 180, the end is 200 and 20 records follow.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(rows, static_cast<uint64_t>(start) + count));
  const size_t firstMeasure = FirstMeasureColumn(e);
  const bool siteMode = e.IsSiteIdMode();
  const bool kSite = e.IsKSiteIdMode();
  // The TWA/STEL sheet's column pair of each sensor that has one.
  std::vector<int> twaPair(e.sensors.size(), -1);
  if (!twaStel.empty()) {
    int q = 0;
    for (size_t si = 0; si < e.sensors.size(); ++si)
      if (e.sensors[si].SupportsTwaStel(e.header)) twaPair[si] = q++;
  }
  // The running sum of intervals starts at record 0, so a record's time is
  // the same in whichever message it travels.
  int64_t elapsed = 0;
  // The loop below adds a record's own interval before stamping it. With intervals of 60 seconds,
  // record 0 is at start + 60 and record 180 at start + 10860, whether or not it opens a message.
  for (uint32_t r = 0; r < start && r < e.timeList.size(); ++r) elapsed += e.timeList[r];
  const std::string siteText = velmora::fromAnsi(e.header.GetSiteIdText());
  const std::string userText = velmora::fromAnsi(e.header.GetUserIdText());
  for (uint32_t r = start; r < end; ++r) {
    if (r < e.timeList.size()) elapsed += e.timeList[r];
    auto* rec = event->add_sensor_event_record();
    if (siteMode) {
      // In site-ID mode the row's time and site come from the snapshot with the same index, not
      // from the running sum. A row past the last snapshot gets a default time and an empty site.
      const bool held = kSite ? r < e.snapshotsK.size() : r < e.snapshots.size();
      const EventTime t = !held ? EventTime{} : kSite ? e.snapshotsK[r].Time() : e.snapshots[r].Time();
      rec->set_gmt_record_time(EventTimeToTime64(t));
      const std::string site = !held ? std::string() : kSite ? e.snapshotsK[r].SiteIdText() : e.snapshots[r].SiteIdText();
      rec->set_site_id(velmora::fromAnsi(site));
    } else {
      rec->set_gmt_record_time(startTime + elapsed);
      rec->set_site_id(siteText);
    }
    rec->set_user_id(userText);
    int32_t alarmStatus = 0;
    size_t column = firstMeasure;
    for (size_t si = 0; si < e.sensors.size(); ++si) {
      const SensorInfo& s = e.sensors[si];
      auto* reading = rec->add_reading();
      auto* ext = reading->mutable_extended_reading();
      ext->set_unit_id(s.unitCode());
      ext->set_unit_name(who.unitName ? who.unitName(s.unitCode()) : std::string());
      ext->set_decimal_point(static_cast<int32_t>(s.decimalPoint()));
      const uint8_t mask = static_cast<uint8_t>(s.GetMeasureMask(e.header));
      int32_t alarm = 0;
      bool special = false;
      for (int n = 0; n < s.measureColumnCount; ++n) {
        const SheetColumn* cells = Column(sheet, column + static_cast<size_t>(n), r);
        const double x = cells ? cells->Value(r).value_or(0) : 0;
        // Only a sensor's first column decides its alarm and special state. A missing column
        // counts as special, and a special reading keeps alarm 0.
        if (n == 0) {
          special = !cells || cells->AlarmCode(r) == kAlarmInvalid;
          if (!special) alarm = static_cast<int32_t>(cells->AlarmCode(r));
        }
        // The measure bit, not the column's position, says which field the value belongs to.
        // Columns with other bits are not sent but still take their place in the sheet.
        switch (e.GetMeasureBit(n, mask)) {
          case 0: reading->set_reading_min(static_cast<float>(x)); break;
          case 1: reading->set_reading_average(static_cast<float>(x)); break;
          case 2: reading->set_reading_max(static_cast<float>(x)); break;
          case 3: reading->set_reading_real(static_cast<float>(x)); break;
          case 7: ext->set_reading_dose(x); break;
          default: break;
        }
      }
      // Advances past all of this sensor's columns, sent or not; otherwise the next sensor would
      // read its neighbour's values.
      column += s.measureColumnCount;
      if (twaPair[si] >= 0) {
        // Two columns precede the pairs, so pair 0 uses columns 2 and 3 and pair 1 uses 4 and 5.
        // Pairs are numbered over the supporting sensors only.
        const SheetColumn* twa = Column(twaStel, 2 + 2 * static_cast<size_t>(twaPair[si]), r);
        const SheetColumn* stel = Column(twaStel, 3 + 2 * static_cast<size_t>(twaPair[si]), r);
        ext->set_reading_twa(static_cast<float>(twa ? twa->Value(r).value_or(0) : 0));
        ext->set_reading_stel(static_cast<float>(stel ? stel->Value(r).value_or(0) : 0));
      }
      reading->set_alarm_type(alarm);
      // One alarm on any sensor marks the whole record.
      if (alarm) alarmStatus = 4;
      ext->set_is_special_mode(special);
    }
    rec->set_alarm_status(alarmStatus);
  }
  return true;
}

DatalogUploader::DatalogUploader(const InputModuleData& record, FleetProgressSink progress,
                                 const SensorContext& tables)
    : record_(record), who_(UploadIdentity::FromRecord(record)) {
  if (const modkit::UnitTable* units = tables.unitTable)
    who_.unitName = [units](uint8_t code) { return units->GetUnitName(code); };
  who_.context.sensorTable = tables.sensorTable;
  who_.context.unitTable = tables.unitTable;
  // The pointer stays valid because record_ is a member and the uploader cannot be copied.
  who_.context.instrument = &record_;
  who_.context.radiationInSv = record.useSvUnit != 0;
  // Created last, since its callback reads who_ and, through it, record_.
  queue_ = std::make_unique<modkit::FleetUploadQueue<EventAll>>(
      modkit::FleetQueueOrder::Lifo, modkit::FleetServiceSettings::FromRecord(record, std::move(progress)),
      [this](CCommonDatabaseClient& client, EventAll& event, std::stop_token stop) { Send(client, event, stop); });
}

DatalogUploader::~DatalogUploader() { Shutdown(); }

bool DatalogUploader::QueueUpload(const EventAll& event) {
  if (event.records.empty() && event.snapshots.empty()) return false;
  return queue_->Queue(event);
}

void DatalogUploader::Shutdown() { queue_->Shutdown(); }
size_t DatalogUploader::Pending() const { return queue_->Pending(); }
bool DatalogUploader::Running() const { return queue_->WorkerRunning(); }

void DatalogUploader::Send(CCommonDatabaseClient& client, EventAll& event, std::stop_token stop) {
  // Pads the intervals up to the row count, so that the running sum in the message builder does
  // not stop short of the last rows.
  event.FillTimeList();
  const uint32_t rows = event.GetRowCount();
  cdb::GetInstrumentDatalogList ask;
  BuildGetInstrumentDatalogList(event, ask);
  cdb::GetInstrumentDatalogListResponse held;
  const bool answered = client.UpdateData(ask, &held) != 0;
  // A failed or refused question counts as nothing held.
  if (answered && held.error_code() == 0 && held.total_count() >= rows) return;
  // A partial holding does not move the start: with 400 rows and 200 held, messages begin at 0,
  // 180 and 360, the last with 40 records.
  for (uint32_t start = 0; start < rows; start += kRecordsPerMessage) {
    if (stop.stop_requested()) return;
    cdb::UpdateInstrumentDatalog message;
    BuildUpdateInstrumentDatalog(event, who_, message, kRecordsPerMessage, start);
    message::common::CommonResponse reply;
    client.UpdateData(message, &reply);  // a failed chunk is not retried
  }
}

}  // namespace logbook::download
