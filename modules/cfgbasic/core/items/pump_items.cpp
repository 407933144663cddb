// The sampling pump, the LEL sensor's gas parameters, zero at start, the
// calibration time and the PID choices (tube type, manual lamp, STEL
// sampling).
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// The custom gas name field holds 49 characters and its terminator.
constexpr size_t kGasChars = 49;

// The first reply byte goes to a and the second to b. BuildTwo writes in the same order, so both
// must be given the fields in the same sequence for an item.
bool TwoBytes(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d, Field a, Field b) {
  if (r.size() != 2) return false;
  bool changed = Store(d.items, a, r[0]);
  // The |= always runs the second store; a short-circuiting || would skip it whenever the first
  // field had changed.
  changed |= Store(d.items, b, r[1]);
  ReplyChanged(ctx, changed);
  return true;
}

// Each value is cut to its low byte, which loses nothing as long as the fields were filled by
// TwoBytes or by the readers here, which stay within 0 to 255.
bool BuildTwo(const CModuleData& d, PayloadBuffer& buf, Field a, Field b) {
  const uint8_t p[2] = {uint8_t(d.items.Get(a)), uint8_t(d.items.Get(b))};
  if (!buf.Put(0, p)) return false;
  buf.SetLength(2);
  return true;
}

// Only the run time has a control. The wait time goes to the fleet record alone, so it is missing
// from the page but not from the fleet data.
bool PumpTimeShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const uint32_t run = d.items.Get(item::kRunTime);
  ShowText(ctx, c[0], Format("%u", run));
  auto* p = ctx.fleetInfo.mutable_pump_time();
  p->set_run_time(run);
  p->set_wait_time(d.items.Get(item::kWaitTime));
  return true;
}

// The wait time is never edited: it goes back as it was read.
bool PumpTimeRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  int64_t v = 0;
  // The limit of 255 matches the single byte BuildTwo gives the run time.
  switch (ReadInteger(ctx, c[0], 0, 0xFF, v)) {
    case Typed::Rejected: return false;
    case Typed::Missing: return true;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kRunTime, uint32_t(v))); return true;
  }
  return true;
}

// The controls are in the opposite order to the payload: the duty cycle comes first on the page,
// the pump speed first in the message. PumpOptionRead relies on the same control order.
bool PumpOptionShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  const uint32_t speed = d.items.Get(item::kPumpSpeed), duty = d.items.Get(item::kDutyCycle);
  ShowText(ctx, c[0], Format("%u", duty));
  ShowRadio(ctx, c[1], int(speed));
  auto* p = ctx.fleetInfo.mutable_pump_option();
  p->set_pump_speed(int32_t(speed));
  p->set_duty_cycle(duty);
  return true;
}

bool PumpOptionRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  int64_t v = 0;
  switch (ReadInteger(ctx, c[0], 0, 0xFF, v)) {
    case Typed::Rejected: return false;
    // A missing duty cycle control only leaves the loop of cases, not the method, so the speed is
    // still read. A rejected duty cycle returns at once and leaves both fields as they were.
    case Typed::Missing: break;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kDutyCycle, uint32_t(v))); break;
  }
  if (auto speed = ReadRadio(ctx, c[1])) ControlsChanged(ctx, Store(d.items, item::kPumpSpeed, uint32_t(*speed) & 0xFF));
  return true;
}

// Four labels are used: 0 and 1 are the captions for duty cycle and speed, 2 names speed zero and
// 3 names any other speed.
bool PumpOptionSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 4, print.size() == 4);
  out += "\t" + labels[0] + ": " + Format("%u", d.items.Get(item::kDutyCycle)) + "\n";
  out += "\t" + labels[1] + ": " + labels[d.items.Get(item::kPumpSpeed) ? 3 : 2] + "\n";
  return true;
}

// The layout is one byte each for the calibration and measurement index, two big-endian bytes each
// for the response and custom factor, then the gas name from byte 6 to the end. The minimum of 7
// therefore demands at least one byte of name. LelBuild must keep the same offsets.
bool LelParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() < 7) return false;
  bool changed = Store(d.items, item::kCalIndex, r[0]);
  changed |= Store(d.items, item::kMeasIndex, r[1]);
  changed |= Store(d.items, item::kResponseFactor, GetBig(r, 2, 2));
  changed |= Store(d.items, item::kCustomFactor, GetBig(r, 4, 2));
  changed |= StoreText(d.items, item::kCustomGas, AnsiText(r.subspan(6), kGasChars));
  ReplyChanged(ctx, changed);
  return true;
}

bool LelBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  // The name may use what the buffer has left after the six leading bytes, so the second Put
  // starts at 6 and the two together stay within the capacity.
  const std::string gas = AnsiBytes(d.items.GetText(item::kCustomGas), PayloadBuffer::kCapacity - 6);
  uint8_t head[6] = {uint8_t(d.items.Get(item::kCalIndex)), uint8_t(d.items.Get(item::kMeasIndex))};
  const uint32_t rf = d.items.Get(item::kResponseFactor), cf = d.items.Get(item::kCustomFactor);
  // The high byte goes first, as GetBig expects in LelParse: a custom factor of 150 becomes 0x00
  // 0x96.
  head[2] = uint8_t(rf >> 8), head[3] = uint8_t(rf), head[4] = uint8_t(cf >> 8), head[5] = uint8_t(cf);
  if (!buf.Put(0, head) || !buf.Put(6, std::span(reinterpret_cast<const uint8_t*>(gas.data()), gas.size())))
    return false;
  // The message has no fixed size; with a five-byte name it is 11 bytes long.
  buf.SetLength(6 + gas.size());
  return true;
}

bool LelShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  const std::string gas = Utf8(d.items.GetText(item::kCustomGas));
  const uint32_t cf = d.items.Get(item::kCustomFactor);
  ShowText(ctx, c[0], gas);
  // The factor is held in hundredths, so 150 is shown as 1.50. The fleet record gets the unscaled
  // 150.
  ShowText(ctx, c[1], Format("%.2f", cf / 100.0));
  auto* p = ctx.fleetInfo.mutable_lel_parameter();
  p->set_cal_index(d.items.Get(item::kCalIndex));
  p->set_meas_index(d.items.Get(item::kMeasIndex));
  p->set_response_factor(d.items.Get(item::kResponseFactor));
  p->set_custom_factor(cf);
  // Protobuf strings must be UTF-8; a name that is not stays out.
  p->set_custom_gas(velmora::isValidUtf8(gas) ? gas : std::string());
  return true;
}

// The name is stored before the factor is looked at. If the factor is then rejected, the method
// returns false but the new name stays in the data.
bool LelRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  if (auto text = ReadEditText(ctx, c[0]))
    ControlsChanged(ctx, StoreText(d.items, item::kCustomGas, velmora::cutToUnits(velmora::utf8ToUtf16(*text), kGasChars + 1)));
  uint32_t v = 0;
  // The upper limit of 0xFFFF keeps the factor within the two bytes LelBuild writes for it; that
  // is 655.35 as shown on the page.
  switch (ReadScaled(ctx, c[1], nullptr, 10, 100, true, 0xFFFF, v)) {
    case Typed::Rejected: return false;
    case Typed::Missing: return true;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kCustomFactor, v)); return true;
  }
  return true;
}

bool LelSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 2, print.size() == 2);
  out += "\t" + labels[0] + ": " + Utf8(d.items.GetText(item::kCustomGas)) + "\n";
  out += "\t" + labels[1] + ": " + Format("%.2f", d.items.Get(item::kCustomFactor) / 100.0) + "\n";
  return true;
}

}  // namespace

// Reply and write numbers are given separately because they have no fixed distance: 0x216E pairs
// with 0x226E, but 0x2158 pairs with 0x224A. Changing the field order in one lambda of a pair
// without the other would swap the two bytes on the instrument.
void RegisterPumpItems(ItemTables& t) {
  t.AddReply(0x216E, {[](CfgbasicContext& ctx, std::span<const uint8_t> r,
                         CModuleData& d) { return TwoBytes(ctx, r, d, item::kRunTime, item::kWaitTime); },
                      PumpTimeShow, [](CfgbasicContext&, const CModuleData& d, const ControlList&, std::string& out) {
                        out += Format("\t%u\n", d.items.Get(item::kRunTime));
                        return true;
                      }});
  t.AddWrite(0x226E, {PumpTimeRead, [](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
                        return BuildTwo(d, buf, item::kRunTime, item::kWaitTime);
                      }});
  t.AddReply(0x2158, {[](CfgbasicContext& ctx, std::span<const uint8_t> r,
                         CModuleData& d) { return TwoBytes(ctx, r, d, item::kPumpSpeed, item::kDutyCycle); },
                      PumpOptionShow, PumpOptionSummary});
  // Speed is the first byte here, as in the reply handler above, although the page lists the duty
  // cycle first.
  t.AddWrite(0x224A, {PumpOptionRead, [](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
                        return BuildTwo(d, buf, item::kPumpSpeed, item::kDutyCycle);
                      }});
  t.AddReply(0x2162, {LelParse, LelShow, LelSummary});
  t.AddWrite(0x2262, {LelRead, LelBuild});
  AddRadioByte(t, 0x2148, 0x2251, {item::kPowerOnZero},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_power_on_zero(int32_t(v)); }, TwoChoice());
  // The width of 2 sets three things at once: the exact reply length, the payload length and the
  // largest accepted entry, 65535.
  AddNumber(t, 0x215D, 0x2252, {item::kCalibrationTime}, 2,
            [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_calibration_time(v); });
  AddRadioByte(t, 0x616C, 0x606D, {item::kTubeType},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_tube_type(int32_t(v)); }, TwoChoice());
  // Values 0 to 2 have their own label in the summary, and 3 or anything above it takes the
  // fourth.
  AddRadioByte(t, 0x616E, 0x606F, {item::kManualLampId},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_manual_lamp_id(int32_t(v)); }, Choices(4));
  // The true flag sends Get and Store to the extension block instead of the item area.
  // TwoChoice(0) takes the labels from any print list with more than one position, where the other
  // items here need exactly two.
  AddRadioByte(t, 0x617A, 0x607B, {ext::kStelSampling, true},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_stel_sampling(int32_t(v)); }, TwoChoice(0));
}

}  // namespace cfgbasic::items
