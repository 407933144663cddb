#include "logbook/download/datalog_upload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "logbook/download/datalog_copies.h"
#include "logbook/event_time.h"
#include "logbook/value_decode.h"
#include "platform/text.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"

namespace logbook::download {
namespace {

namespace cdb = message::commondatabase;
namespace qel = message::qelinstrument;

std::string Utf8(const std::u16string& text) { return velmora::utf16ToUtf8(text); }

std::string HeaderText(const EventHeader& h, size_t at, size_t width) {
  const char* p = reinterpret_cast<const char*>(h.bytes.data() + at);
  return std::string(p, strnlen(p, width));
}

// The instrument's serial and firmware texts by family, as the event's
// identity shows them.
std::string UnitSerialText(const EventHeader& h) {
  const char letter = h.ModelLetter();
  if ((letter == 'E' || letter == 'K') && (h.bytes[76] & 1) && h.bytes[76] != 0xFF)
    return HeaderText(h, 3, 5) + HeaderText(h, 71, 5);
  if (letter == 'F') return HeaderText(h, 12, 10);
  if (h.IsHLFamily()) return HeaderText(h, 12, 12);
  char text[32];
  std::snprintf(text, sizeof text, "%03X-%02X%02X%02X", h.bytes[3] * 256 + h.bytes[4], h.bytes[5], h.bytes[6],
                h.bytes[7]);
  return text;
}

qel::Firmware_Version FirmwareOf(const EventHeader& h) {
  qel::Firmware_Version v;
  size_t at = h.ModelLetter() == 'F' ? 22 : h.IsHLFamily() ? 24 : 0;
  int major = 0, minor = 0, patch = ' ';
  if (at) {
    major = static_cast<int8_t>(h.bytes[at]);
    minor = static_cast<int8_t>(h.bytes[at + 1]);
    if (h.bytes[at + 2] > ' ') patch = h.bytes[at + 2];
  } else {
    auto digit = [&](size_t i) { int b = static_cast<int8_t>(h.bytes[i]); return b >= 48 ? b - 48 : b; };
    major = digit(8);
    minor = digit(9) * 10 + digit(10);
    if (h.bytes[11] > ' ') patch = h.bytes[11];
  }
  v.set_u8_major(static_cast<uint32_t>(major));
  v.set_u8_minor(static_cast<uint32_t>(minor));
  v.set_u8_patch(static_cast<uint32_t>(patch));
  return v;
}

std::string SensorName(const EventAll& e, const SensorInfo& s) {
  if (e.header.ModelLetter() == 'F') {
    const char* p = reinterpret_cast<const char*>(s.record.data() + 146);
    return velmora::fromAnsi(std::string(p, strnlen(p, 10)));
  }
  return "Unknown";
}

std::string SensorSerial(const EventAll& e, const SensorInfo& s) {
  const char letter = e.header.ModelLetter();
  const char* p = nullptr;
  size_t width = 0;
  if (letter == 'F') p = reinterpret_cast<const char*>(s.record.data() + 136), width = 10;
  else if (e.header.IsHLFamily()) p = reinterpret_cast<const char*>(s.record.data() + 167), width = 16;
  return p ? velmora::fromAnsi(std::string(p, strnlen(p, width))) : std::string();
}

uint64_t RawLimit(const SensorInfo& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | s.record[at + static_cast<size_t>(i)];
  return v;
}

// Rows the event really holds: never more messages than records it carries,
// whatever its header claims.
uint32_t RowCount(const EventAll& e) {
  const uint32_t columns = e.GetMeasureColumnCount();
  uint64_t held = columns ? e.records.size() / columns : 0;
  if (e.IsSiteIdMode()) held = std::max<uint64_t>(held, e.IsKSiteIdMode() ? e.snapshotsK.size() : e.snapshots.size());
  return static_cast<uint32_t>(std::min<uint64_t>(e.GetRecordCount(), held));
}

void FillCommonInfo(const EventAll& e, const UploadIdentity& who, qel::InstrumentCommonInfo& info) {
  info.set_serial_number(velmora::fromAnsi(UnitSerialText(e.header)));
  info.set_product_id(e.GetInstrumentId());
  info.set_product_type(2);
  info.set_product_name(e.GetModelCode() == who.instrumentId ? Utf8(who.productName) : "unknown");
  *info.mutable_firmware_version() = FirmwareOf(e.header);
}

}  // namespace

UploadIdentity UploadIdentity::FromRecord(const InputModuleData& record) {
  UploadIdentity who;
  size_t n = 0;
  while (n < std::size(record.productName) && record.productName[n]) ++n;
  who.productName.assign(record.productName, n);
  const uint32_t id = record.id, b2 = id >> 16 & 0xFF, b3 = id >> 24;
  if (b3 && !b2) who.instrumentId = b3;
  else if (b2 && !b3) who.instrumentId = b2;
  else who.instrumentId = id & ~0x80F0u;
  who.gasMonitor = record.extra.gasMonitor == 1;
  return who;
}

void BuildGetInstrumentDatalogList(const EventAll& e, cdb::GetInstrumentDatalogList& out) {
  out.set_instrument_sn(velmora::fromAnsi(UnitSerialText(e.header)));
  out.set_gmt_timestamp_start(EventTimeToTime64(e.GetStartTime()));
  out.set_gmt_timestamp_stop(EventTimeToTime64(e.GetEndTime()));
  out.set_start_index(0);
  out.set_required_count(1);
  out.set_is_require_total_count(true);
}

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
    common->set_sensor_id(s.sensorId() * 256 + s.subId());
    common->set_sensor_name(SensorName(e, s));
    common->set_unit_id(s.unitCode());
    common->set_unit_name(who.unitName ? who.unitName(s.unitCode()) : std::string());
    common->set_decimal_point(static_cast<int32_t>(s.decimalPoint()));
    if (std::string sn = SensorSerial(e, s); !sn.empty()) basic->set_sensor_sn(sn);
    auto* limits = basic->mutable_limit_info();
    const uint16_t mask = wideMask ? s.alarmMask() : static_cast<uint8_t>(s.alarmMask());
    limits->set_limit_mask(mask);
    limits->set_gmt_last_update_time(startTime);
    struct Slot { const char* name; uint16_t bit; size_t at; };
    static const Slot gas[] = {{"low", 0x002, 29}, {"high", 0x004, 37}, {"over", 0x010, 53}, {"stel", 0x020, 61}, {"twa", 0x040, 69}};
    static const Slot other[] = {{"low", 0x002, 104}, {"high", 0x004, 112}, {"over", 0x010, 120}};
    const Slot* slots = who.gasMonitor ? gas : other;
    const size_t n = who.gasMonitor ? std::size(gas) : std::size(other);
    for (size_t i = 0; i < n; ++i) {
      if (!(mask & slots[i].bit)) continue;
      const double divisor = s.rawDivisor() ? s.rawDivisor() : 1;
      const double decimals = s.decimalPoint() ? s.decimalPoint() : 1;
      auto* limit = limits->add_limit_value();
      limit->set_name(slots[i].name);
      limit->set_limit_value(static_cast<float>(
          static_cast<uint32_t>(static_cast<double>(RawLimit(s, slots[i].at)) / divisor + 0.5) / decimals));
    }
  }

  const uint32_t rows = RowCount(e);
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(rows, static_cast<uint64_t>(start) + count));
  const uint32_t columns = e.GetMeasureColumnCount();
  const bool siteMode = e.IsSiteIdMode();
  // The running sum of intervals starts at record 0, so a record's time is
  // the same in whichever message it travels.
  int64_t elapsed = 0;
  for (uint32_t r = 0; r < start && r < e.timeList.size(); ++r) elapsed += e.timeList[r];
  const std::string siteText = velmora::fromAnsi(e.header.GetSiteIdText());
  const std::string userText = velmora::fromAnsi(e.header.GetUserIdText());
  SensorContext ctx;
  for (uint32_t r = start; r < end; ++r) {
    if (r < e.timeList.size()) elapsed += e.timeList[r];
    auto* rec = event->add_sensor_event_record();
    if (siteMode) {
      const bool k = e.IsKSiteIdMode();
      EventTime t = k ? (r < e.snapshotsK.size() ? e.snapshotsK[r].Time() : EventTime{})
                      : (r < e.snapshots.size() ? e.snapshots[r].Time() : EventTime{});
      rec->set_gmt_record_time(EventTimeToTime64(t));
      std::string site = k ? (r < e.snapshotsK.size() ? e.snapshotsK[r].SiteIdText() : "")
                           : (r < e.snapshots.size() ? e.snapshots[r].SiteIdText() : "");
      rec->set_site_id(velmora::fromAnsi(site));
    } else {
      rec->set_gmt_record_time(startTime + elapsed);
      rec->set_site_id(siteText);
    }
    rec->set_user_id(userText);
    int32_t alarmStatus = 0;
    uint32_t column = 0;
    for (const auto& s : e.sensors) {
      auto* reading = rec->add_reading();
      auto* ext = reading->mutable_extended_reading();
      ext->set_unit_id(s.unitCode());
      ext->set_unit_name(who.unitName ? who.unitName(s.unitCode()) : std::string());
      ext->set_decimal_point(static_cast<int32_t>(s.decimalPoint()));
      const uint8_t mask = static_cast<uint8_t>(s.GetMeasureMask(e.header));
      int32_t alarm = 0;
      bool special = false;
      for (int n = 0; n < s.measureColumnCount; ++n) {
        const size_t slot = static_cast<size_t>(r) * columns + column + static_cast<size_t>(n);
        const uint64_t raw = slot < e.records.size() ? e.records[slot] : 0;
        const bool valid = s.GetValueStatus(raw) == 0;
        const double x = valid ? s.GetDisplayValue(raw, false, false, ctx) : 0;
        if (n == 0) {
          special = !valid;
          if (valid) {
            uint16_t code = 0;
            s.GetValueAlarm(x, code, false, ctx);
            alarm = code;
          }
        }
        switch (e.GetMeasureBit(n, mask)) {
          case 0: reading->set_reading_min(static_cast<float>(x)); break;
          case 1: reading->set_reading_average(static_cast<float>(x)); break;
          case 2: reading->set_reading_max(static_cast<float>(x)); break;
          case 3: reading->set_reading_real(static_cast<float>(x)); break;
          case 7: ext->set_reading_dose(x); break;
          default: break;
        }
      }
      column += s.measureColumnCount;
      reading->set_alarm_type(alarm);
      if (alarm) alarmStatus = 4;
      ext->set_is_special_mode(special);
    }
    rec->set_alarm_status(alarmStatus);
  }
  return true;
}

DatalogUploader::DatalogUploader(const InputModuleData& record, FleetProgressSink progress,
                                 std::function<std::string(uint8_t)> unitName)
    : who_(UploadIdentity::FromRecord(record)) {
  who_.unitName = std::move(unitName);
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
  FillTimeList(event);
  const uint32_t rows = RowCount(event);
  cdb::GetInstrumentDatalogList ask;
  BuildGetInstrumentDatalogList(event, ask);
  cdb::GetInstrumentDatalogListResponse held;
  const bool answered = client.UpdateData(ask, &held) != 0;
  // A failed or refused question counts as nothing held.
  if (answered && held.error_code() == 0 && held.total_count() >= rows) return;
  for (uint32_t start = 0; start < rows; start += kRecordsPerMessage) {
    if (stop.stop_requested()) return;
    cdb::UpdateInstrumentDatalog message;
    BuildUpdateInstrumentDatalog(event, who_, message, kRecordsPerMessage, start);
    message::common::CommonResponse reply;
    client.UpdateData(message, &reply);  // a failed chunk is not retried
  }
}

}  // namespace logbook::download
