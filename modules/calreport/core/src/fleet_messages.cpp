/*
 * Turns one station record into three service exchanges: a message with the test results, a query
 * for what the service already holds, and an update that merges the record into that answer.
 * ExchangeRecord runs them in that order, because BuildFleetManagementInfo edits the answer in
 * place. Both builders read fixed byte offsets in the record's entry block and in its per-sensor
 * result blocks, and return false when no test was done or its date can't be read. Labels, unit
 * lookups and the date used for a zero interval travel in a FleetContext, which the queue's
 * callback holds as its own copy.
 */
#include "calreport/fleet_messages.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/qelinstrument.pb.h"

namespace calreport {

namespace cdb = message::commondatabase;
namespace qel = message::qelinstrument;

// A freshly constructed message returns the default declared in its schema, so the value is kept
// there and no service call is needed.
int64_t FarFleetDate() { return message::common::TendwellConstant().gmt_max_up_to_date(); }

// The four result texts are read once and copied, so the upload callback can use them later
// without the ReportLabels object.
FleetContext FleetContext::WithLabels(const ValueContext& values, ReportLabels& labels) {
  FleetContext ctx;
  ctx.values = values;
  ctx.pass = labels.Text("report", "result_pass", "Pass");
  ctx.fail = labels.Text("report", "result_fail", "Fail");
  ctx.question = labels.Text("report", "result_question", "Pass?");
  ctx.unknown = labels.Text("report", "result_unknown", "N/A");
  return ctx;
}

// When just one of the two top bytes is set, that byte moves to bits 16-23 and the rest is
// dropped: 0x05001234 and 0x00051234 both give 0x00050000. When both or neither are set, the id
// stays but loses bit 15 and bits 4-7, so 0x010280F3 becomes 0x01020003.
uint32_t FleetProductId(uint32_t id) {
  const uint32_t b2 = id >> 16 & 0xFF, b3 = id >> 24 & 0xFF;
  if (b2 == 0 && b3 != 0) return b3 << 16;
  if (b3 == 0 && b2 != 0) return b2 << 16;
  return id & 0xFFFF7F0Fu;
}

// The service's codes are not in the record's order: 2 stays 2, but 3 becomes 1. Anything outside
// 1 to 3, zero included, becomes 3.
int FleetResultCode(uint16_t r) {
  switch (r) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    default: return 3;
  }
}

namespace {

// The 64-bit type matters: the largest interval, 65535 days, is 5,662,224,000 seconds, which would
// overflow a 32-bit product.
constexpr int64_t kDay = 86400;

std::string OverallText(const FleetContext& ctx, uint16_t r) {
  switch (r) {
    case 1: return ctx.pass;
    case 2: return ctx.fail;
    case 3: return ctx.question;
    default: return ctx.unknown;
  }
}

// Four 16-bit words at 334, 336, 338 and 340 are checked, and one that differs from 4 is enough. A
// zero word therefore counts as done.
bool CalibrationDone(const EventAll& r) {
  for (size_t off = 334; off <= 340; off += 2)
    if (U16(r.entry, off) != 4) return true;
  return false;
}
bool BumpDone(const EventAll& r) { return U16(r.entry, 342) != 4; }

void FillIdentity(qel::InstrumentCommonInfo& info, const EventAll& r) {
  info.set_serial_number(FixedText(r.entry, entry::kInstrumentSerial, 16));
  info.set_product_id(FleetProductId(U32(r.entry, entry::kInstrumentId)));
  info.set_product_type(2);
  info.set_product_name(FixedText(r.entry, entry::kInstrumentProduct, 32));
  auto* fw = info.mutable_firmware_version();
  fw->set_u8_major(r.entry[240]);
  fw->set_u8_minor(r.entry[241]);
  fw->set_u8_patch(r.entry[242]);
}

// Serves both the controller and the cradle, which differ only in their offsets. All four offsets
// are size_t, so a swapped pair still compiles; keep the order serial, id, name, firmware.
void FillDock(qel::InstrumentCommonInfo& info, const EventAll& r, size_t serial, size_t id, size_t name, size_t fw) {
  info.set_product_id(FleetProductId(U32(r.entry, id)));
  info.set_product_type(2);
  info.set_product_name(FixedText(r.entry, name, 32));
  info.set_serial_number(FixedText(r.entry, serial, 16));
  auto* v = info.mutable_firmware_version();
  v->set_u8_major(r.entry[fw]);
  v->set_u8_minor(r.entry[fw + 1]);
  v->set_u8_patch(r.entry[fw + 2]);
}

void FillSensorCommon(qel::SensorBasicInfo& basic, const EventAll& rec, const BumpCaliResDat& s,
                      const FleetContext& ctx) {
  auto* common = basic.mutable_common_info();
  // The sensor id fills the high byte and the sub id the low one: 0x12 and 0x03 give 0x1203.
  // BuildFleetManagementInfo builds the same number to find a known sensor, so the two must change
  // together.
  common->set_sensor_id(s[result::kSensorId] << 8 | s[result::kSubId]);
  common->set_sensor_name(FixedText(s, result::kName, 10));
  // The id and the name are both taken from the converted unit, so they can't disagree.
  const uint8_t unit = ctx.values.GammaUnit(s[result::kUnit]);
  common->set_unit_id(unit);
  common->set_unit_name(ctx.values.UnitName(unit));
  // The decimal point sits in the top three bits of the scale byte: 0x40 gives 2.
  common->set_decimal_point(s[result::kScaleByte] >> 5);
  basic.set_sensor_sn(FormatSensorSerial(s.data() + result::kSerial, 10, U32(rec.entry, entry::kInstrumentId)));
}

// Joins 32-bit counts with slashes, such as "10/20/30". The stored number is capped at 6 because a
// block is 24 bytes long; a larger number would run into the next block. Zero counts give an empty
// string, which AddRawCount takes as "leave the field unset".
std::string CountText(const BumpCaliResDat& s, size_t offset) {
  std::string out;
  for (int i = 0; i < std::min<int>(s[result::kCountNumber], 6); ++i) {
    if (i) out += "/";
    out += std::to_string(U32(s, offset + 4 * static_cast<size_t>(i)));
  }
  return out;
}

// Adds the raw data of one test, chosen by its bit in the tests-done word. The rows follow a slot
// scheme: from one slot to the next the temperature moves by 1 byte, a reading by 4 and a count
// block by 24. Bit 4, the bump test, has no temperature, no values from before the test and no
// standard reading, so those fields stay unset.
void AddRawCount(cdb::SensorCalBumpResult& out, const BumpCaliResDat& s, const SensorValueDescriptor& d,
                 const FleetContext& ctx, int bit) {
  const bool oxygen = ctx.values.IsOxygenSensor(d.sensorId, d.subId);
  struct Row {
    int temperature;  // byte offset or -1
    int before, after;
    int countsBefore, countsAfter;
  };
  Row row{};
  std::optional<float> standard;
  switch (bit) {
    case 0:
      row = {192, 268, 280, 304, 196};
      standard = oxygen ? 20.9f : 0.0f;
      break;
    case 1:
      row = {193, 272, 284, 328, 220};
      standard = static_cast<float>(d.ToValue(ctx.values, U32(s, result::kSpanGas), U32(s, result::kSpanGas + 4)));
      break;
    case 2:
      // For an oxygen sensor the zero test is stored in the third slot, apart from its fresh air
      // test. Other sensors use the first slot for both tests.
      row = oxygen ? Row{194, 276, 288, 352, 244} : Row{192, 268, 280, 304, 196};
      standard = 0.0f;
      break;
    case 3:
      row = {194, 276, 288, 352, 244};
      standard = static_cast<float>(d.ToValue(ctx.values, U32(s, result::kSpan2Gas), U32(s, result::kSpan2Gas + 4)));
      break;
    default:
      row = {-1, -1, 180, -1, 156};
      break;
  }
  auto* raw = out.add_raw_count();
  raw->set_test_type(bit + 1);
  if (standard) raw->set_standard_reading(*standard);
  // The byte is signed: without the int8_t cast, 0xF6 would be sent as 246 instead of -10.
  if (row.temperature >= 0) raw->set_test_temperature(static_cast<float>(static_cast<int8_t>(s[row.temperature])));
  auto reading = [&](int off) -> std::optional<float> {
    const uint32_t low = U32(s, static_cast<size_t>(off)), high = U32(s, static_cast<size_t>(off) + 4);
    // An invalid reading leaves its field unset, so it can't be mistaken for a measured zero.
    if (d.IsInvalid(low, high)) return std::nullopt;
    return static_cast<float>(d.ToValue(ctx.values, low, high));
  };
  if (row.before >= 0)
    if (auto v = reading(row.before)) raw->set_reading_before_test(*v);
  if (auto v = reading(row.after)) raw->set_reading_after_test(*v);
  if (row.countsBefore >= 0) {
    auto t = CountText(s, static_cast<size_t>(row.countsBefore));
    if (!t.empty()) raw->set_counts_before_test(t);
  }
  auto t = CountText(s, static_cast<size_t>(row.countsAfter));
  if (!t.empty()) raw->set_counts_after_test(t);
}

// Fills one report entry for either the calibration (cbg 0) or the bump test (cbg 1). The tests
// mask picks the bits that belong to it, and sensors that ran none of them are left out.
void FillEntry(cdb::InstrumentCalBumpResult& e, const EventAll& r, int64_t time, int cbg, uint16_t tests,
               const FleetContext& ctx) {
  FillIdentity(*e.mutable_instrument_common_info(), r);
  e.set_gmt_action_date(time);
  e.set_gmt_last_test_date(time);
  e.set_cbg_item(cbg);
  const uint16_t overall = U16(r.entry, entry::kResults);
  // A result of 4 is still sent, with the unknown text and code 3. Values outside 1 to 4 leave
  // both fields unset.
  if (overall >= 1 && overall <= 4) {
    e.set_overall_test_result(OverallText(ctx, overall));
    e.set_general_result(FleetResultCode(overall));
  }
  const uint8_t flags = r.entry[entry::kStationFlags];
  // Bit 0 wins when both bits are set, so flags of 3 report the controller. With neither bit set
  // the message has no dock information.
  if (flags & 1)
    FillDock(*e.mutable_dock_common_info(), r, entry::kControllerSerial, entry::kControllerId,
             entry::kControllerProduct, entry::kControllerFirmware);
  else if (flags & 2)
    FillDock(*e.mutable_dock_common_info(), r, entry::kCradleSerial, entry::kCradleId, entry::kCradleProduct,
             entry::kCradleFirmware);
  const bool bump = cbg == 1;
  // From format 2 on, calibration keeps its own alarm bits, 2 and 3, while bump tests and older
  // formats use bits 0 and 1. For a format 2 calibration, tested 0x0C with passed 0x04 gives an
  // audio pass and a visual fail. An untested alarm leaves its field unset.
  const int shift = !bump && r.entry[entry::kFormat] >= 2 ? 2 : 0;
  const uint8_t tested = r.entry[entry::kAlarmsTested], passed = r.entry[entry::kAlarmsPassed];
  auto verdict = [&](int bit) {
    return (passed >> bit & 1) ? ctx.pass : ctx.fail;
  };
  if (tested >> shift & 1) e.set_audio_sensor_test_result(verdict(shift));
  if (tested >> (shift + 1) & 1) e.set_visual_sensor_test_result(verdict(shift + 1));

  for (const auto& s : r.results) {
    // Masking keeps the two entries apart: tests done of 0x13 count as 0x03 for calibration and as
    // 0x10 for bump.
    const uint16_t done = U16(s, result::kTestsDone) & tests, passedBits = U16(s, result::kTestsPassed);
    if (!done) continue;
    const auto d = SensorValueDescriptor::FromResult(s);
    auto* out = e.add_sensor_cal_bump_result();
    out->set_gmt_action_date(time);
    out->set_gmt_last_test_date(time);
    out->set_cbg_item(cbg);
    FillSensorCommon(*out->mutable_sensor_config_info()->mutable_basic_info(), r, s, ctx);
    const auto sensorTime = RecordTime(s.data() + (bump ? result::kLastBumpDate : result::kLastCalDate));
    if (sensorTime) {
      const int interval = U16(s, bump ? result::kBumpInterval : result::kCalInterval);
      // A zero interval means no due date can be worked out, so farDate is sent. Otherwise 30 days
      // add 2,592,000 seconds to the sensor's own last test time.
      if (interval == 0) {
        out->set_gmt_overdue_date(ctx.farDate);
        e.set_gmt_overdue_date(ctx.farDate);
      } else {
        const int64_t due = *sensorTime + interval * kDay;
        out->set_gmt_overdue_date(due);
        if (!e.has_gmt_overdue_date() || e.gmt_overdue_date() < due) e.set_gmt_overdue_date(due);
      }
    }
    // Each test done must also have passed: done 0x03 with passed 0x01 is a fail.
    const bool allPassed = (done & passedBits) == done;
    out->set_general_result(allPassed ? 0 : 2);
    out->set_overall_test_result(allPassed ? ctx.pass : ctx.fail);
    for (int bit = 0; bit <= 4; ++bit)
      if (done >> bit & 1) AddRawCount(*out, s, d, ctx, bit);
  }
}

}  // namespace

// A record with both kinds of test gives two entries, calibration first. A false return can come
// after the first entry was added, so the caller must not send the status then.
bool BuildCalBumpStatus(const EventAll& r, cdb::UpdateInstrumentCalBumpStatus& status, const FleetContext& ctx) {
  const bool cal = CalibrationDone(r), bump = BumpDone(r);
  if (!cal && !bump) return false;
  FillIdentity(*status.mutable_instrument_common_info(), r);
  if (cal) {
    auto t = RecordTime(r.entry.data() + entry::kCalDate);
    if (!t) return false;
    FillEntry(*status.add_bumpcalreport(), r, *t, 0, 0x0F, ctx);
  }
  if (bump) {
    auto t = RecordTime(r.entry.data() + entry::kBumpDate);
    if (!t) return false;
    FillEntry(*status.add_bumpcalreport(), r, *t, 1, 0x10, ctx);
  }
  return true;
}

// Merges the record into info, which may already hold the service's state of this instrument.
// Known sensors that this record lacks stay in the list. As with BuildCalBumpStatus, false can
// leave the message half changed.
bool BuildFleetManagementInfo(const EventAll& r, qel::InstrumentFleetManagementInfo& info, const FleetContext& ctx) {
  const bool cal = CalibrationDone(r), bump = BumpDone(r);
  if (!cal && !bump) return false;
  info.clear_gmt_first_communication_date();
  info.clear_gmt_last_communication_date();
  FillIdentity(*info.mutable_common_info(), r);
  info.set_instrument_category(0);
  info.set_model_name(FixedText(r.entry, entry::kInstrumentModel, 16));
  const int code = FleetResultCode(U16(r.entry, entry::kResults));
  bool newerCal = false, newerBump = false;
  if (cal) {
    auto t = RecordTime(r.entry.data() + entry::kCalDate);
    if (!t) return false;
    // An older record must not overwrite a later known date. Equal dates are accepted, so sending
    // the same record twice writes the same values again.
    if (!info.has_gmt_last_calibration_date() || info.gmt_last_calibration_date() <= *t) {
      info.set_gmt_last_calibration_date(*t);
      info.set_last_calibration_result(code);
      // A newer calibration also opens the bump fields, so the sensors' bump dates are refreshed
      // even if the record has no bump test.
      newerCal = newerBump = true;
    }
  }
  if (bump) {
    auto t = RecordTime(r.entry.data() + entry::kBumpDate);
    if (!t) return false;
    if (!info.has_gmt_last_bumptest_date() || info.gmt_last_bumptest_date() <= *t) {
      info.set_gmt_last_bumptest_date(*t);
      info.set_last_bumptest_result(code);
      newerBump = true;
    }
  }
  // These pointers stay valid while sensors are added, because a repeated message field allocates
  // its elements separately.
  std::vector<qel::SensorBasicInfo*> touched;
  for (const auto& s : r.results) {
    const int id = s[result::kSensorId] << 8 | s[result::kSubId];
    const std::string serial = FormatSensorSerial(s.data() + result::kSerial, 10, U32(r.entry, entry::kInstrumentId));
    qel::SensorBasicInfo* basic = nullptr;
    // A sensor matches only on both id and serial, and the first match wins. Without a serial it
    // can't be told from another of its kind, so a new element is added.
    if (!serial.empty())
      for (auto& b : *info.mutable_sensor_basic_info())
        if (!basic && b.common_info().sensor_id() == id && b.sensor_sn() == serial) basic = &b;
    if (!basic) basic = info.add_sensor_basic_info();
    FillSensorCommon(*basic, r, s, ctx);
    auto* care = basic->mutable_care_info();
    // The result block stores three date bytes here; the remaining ones are passed as zero.
    uint8_t start[6] = {s[86], s[87], s[88], 0, 0, 0};
    if (auto t = RecordTime(start)) {
      const int64_t until = *t + U16(s, result::kWarrantyDays) * kDay;
      // The earliest end of warranty wins, for the instrument as for the sensor.
      if (!info.has_gmt_warranty_date() || info.gmt_warranty_date() > until) info.set_gmt_warranty_date(until);
      if (!care->has_gmt_warranty_date() || care->gmt_warranty_date() > until) care->set_gmt_warranty_date(until);
    }
    if (newerCal)
      if (auto t = RecordTime(s.data() + result::kLastCalDate)) {
        const int days = U16(s, result::kCalInterval);
        care->set_gmt_last_calibration_date(*t);
        care->set_last_calibration_result(0);
        care->set_gmt_calibration_overdue_date(days ? *t + days * kDay : ctx.farDate);
      }
    if (newerBump)
      if (auto t = RecordTime(s.data() + result::kLastBumpDate)) {
        const int days = U16(s, result::kBumpInterval);
        care->set_gmt_last_bumptest_date(*t);
        care->set_last_bumptest_result(0);
        care->set_gmt_bumptest_overdue_date(days ? *t + days * kDay : ctx.farDate);
      }
    touched.push_back(basic);
  }
  // Returns the earliest due date among this record's sensors: 100 and 200 give 100. One sensor
  // without a date makes the result empty, and the instrument's field is then cleared, since the
  // earliest date is not known. No sensors at all gives farDate.
  auto earliest = [&](bool calibration) -> std::optional<int64_t> {
    if (touched.empty()) return ctx.farDate;
    std::optional<int64_t> best;
    for (auto* b : touched) {
      const auto& c = b->care_info();
      const bool has = calibration ? c.has_gmt_calibration_overdue_date() : c.has_gmt_bumptest_overdue_date();
      if (!has) return std::nullopt;
      const int64_t v = calibration ? c.gmt_calibration_overdue_date() : c.gmt_bumptest_overdue_date();
      if (!best || v < *best) best = v;
    }
    return best;
  };
  if (newerCal) {
    if (auto v = earliest(true)) info.set_gmt_calibration_overdue_date(*v);
    else info.clear_gmt_calibration_overdue_date();
  }
  if (newerBump) {
    if (auto v = earliest(false)) info.set_gmt_bumptest_overdue_date(*v);
    else info.clear_gmt_bumptest_overdue_date();
  }
  return true;
}

// The record in flight makes all three exchanges even while the module
// unloads: the unload waits for it, and the sender's own time-outs bound it.
void ExchangeRecord(CCommonDatabaseClient& client, const EventAll& record, const FleetContext& ctx,
                    std::stop_token) {
  cdb::UpdateInstrumentCalBumpStatus status;
  if (BuildCalBumpStatus(record, status, ctx)) {
    message::common::CommonResponse reply;
    client.UpdateData(status, &reply);
  }
  cdb::GetInstrumentFleetManagementInfo get;
  const std::string serial = FixedText(record.entry, entry::kInstrumentSerial, 16);
  if (!serial.empty()) get.set_instrument_sn(serial);
  cdb::GetInstrumentFleetManagementInfoResponse known;
  // A delivered reply with an error code counts as no answer.
  const bool answered = client.UpdateData(get, &known) && known.error_code() == 0;
  cdb::UpdateInstrumentFleetManagementInfo update;
  auto* info = update.mutable_instrument_fleet_management_info();
  // Without the service's answer the update starts from this record alone.
  if (answered && known.has_instrument_fleetmanagement_info()) *info = known.instrument_fleetmanagement_info();
  if (!BuildFleetManagementInfo(record, *info, ctx)) return;
  // The update carries no warranty dates, neither those just computed nor those from the service's
  // answer.
  info->clear_gmt_warranty_date();
  for (auto& b : *info->mutable_sensor_basic_info()) b.mutable_care_info()->clear_gmt_warranty_date();
  message::common::CommonResponse reply;
  client.UpdateData(update, &reply);
}

std::unique_ptr<CalibrationUploadQueue> MakeCalibrationUploadQueue(const InputModuleData& record, FleetContext ctx,
                                                                   FleetProgressSink progress) {
  return std::make_unique<CalibrationUploadQueue>(
      modkit::FleetQueueOrder::Fifo, modkit::FleetServiceSettings::FromRecord(record, std::move(progress)),
      [ctx](CCommonDatabaseClient& client, EventAll& r, std::stop_token stop) { ExchangeRecord(client, r, ctx, stop); });
}

// A record without sensor results is refused with false and never reaches the queue.
bool QueueFleetUpload(CalibrationUploadQueue& queue, const EventAll& record) {
  if (record.results.empty()) return false;
  return queue.Queue(record);
}

}  // namespace calreport
