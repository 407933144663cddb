/*
 * Translates between a record of fixed-offset byte fields and the protobuf configuration message,
 * in both directions. Unpacking checks the list sizes first, then fills the item area, appends
 * sensors, gas data and sensor lists, and lays the raw extended block over the result last.
 * Packing clears the record's own message, writes the extended block, sensors and gas parts, then
 * calls the showAllPages hook for the remaining fields, and stamps identity and time at the end.
 * Both directions depend on the same byte layouts, so an offset, block size or scaling rule
 * changed on one side must change on the other.
 */
#include "cfgpro/conversion.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cfgpro/record_time.h"
#include "corehelp/input_module_data.h"
#include "modkit/module_storage.h"
#include "modkit/sensor_tables.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace cfgpro {

namespace mq = message::qelinstrument;

// The table is built on the first call and shared by later ones. Each key is a single bit of the
// limit mask, and the map iterates in rising bit order. Bit 1024 has no name, so a lookup must
// cope with a missing key.
const std::map<uint32_t, std::string>& LimitNames() {
  static const std::map<uint32_t, std::string> names = {
      {1, "span"},  {2, "low"},  {4, "high"},   {8, "span2"},      {16, "over"},    {32, "stel"},
      {64, "twa"},  {128, "cf"}, {256, "lowlow"}, {512, "highhigh"}, {2048, "drift"}, {4096, "range"}};
  return names;
}

namespace {

// Counts bytes, not characters; text already short enough comes back whole.
std::string CutBytes(const std::string& s, size_t n) { return s.substr(0, std::min(s.size(), n)); }

// Takes just the field's offset: the time occupies sixteen bytes there whatever width the field
// states. Zero seconds stores sixteen zero bytes, which is how the record shows that no date is
// set.
void SetTime(ByteArea<kSensorHeadSize>& head, Field f, int64_t seconds) {
  SystemTime t;
  UnixToLocalSystemTime(seconds, &t);
  head.SetTime(f.offset, t);
}

// Without a sensor table no sensor counts as gamma, so its limits are then scaled without the unit
// conversion.
bool IsGamma(const StruSensor& s, const ConversionEnv& env) {
  return env.sensors && env.sensors->IsGammaSensor(s.IdHigh(), s.IdLow());
}

// Turns a limit in display units into the record's raw count. A gamma value passes through the
// instrument's unit first and is then scaled like any other. Df, Scale and UnitId must already be
// set on the sensor, because both steps read them.
uint32_t LimitToRaw(const StruSensor& s, double value, const ConversionEnv& env) {
  if (IsGamma(s, env)) value = static_cast<double>(ConvertGammaToRaw(env.record, value, static_cast<int>(s.UnitId())));
  return s.ScaleToRaw(value);
}

// Files one named limit of the message into the sensor. Slots 0 to 9 are positions in the Limits
// field; 100 and above mark the names that need their own handling. A name outside the table is
// ignored, and a name given twice leaves the later value.
void StoreLimit(StruSensor& s, const std::string& name, float value, const ConversionEnv& env) {
  // Compared in the map's bit order; "cf2" sits right after "cf".
  static const std::pair<const char*, int> order[] = {
      {"span", 0}, {"low", 1}, {"high", 2}, {"span2", 3}, {"over", 4}, {"stel", 5}, {"twa", 6}, {"cf", 100},
      {"cf2", 101}, {"lowlow", 200}, {"highhigh", 201}, {"drift", 8}, {"range", 9}};
  for (const auto& [n, slot] : order) {
    if (name != n) continue;
    if (slot == 100) {
      // The plain factor goes in as a rounded integer without Df or Scale, since it is a ratio and
      // not a reading. It shares slot 7 with "cf2", so if a message carries both, the later one
      // decides the content.
      s.Set(sensor::Limit(7), SaturateToU32(static_cast<double>(value) + 0.5));
    } else if (slot == 101) {
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      // Most significant byte first in the record.
      auto raw = s.head.Raw(sensor::Limit(7));
      // For 1.0 the bits are 0x3F800000 and the record bytes become 3F 80 00 00. The slot
      // therefore cannot be read back with GetFloat, which expects the lowest byte first.
      for (int i = 0; i < 4; ++i) raw[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    } else if (slot == 200) {
      // The two outer limits live in members beside the stored head, because Limits has no slot
      // for them.
      s.LowLowLimit = LimitToRaw(s, value, env);
    } else if (slot == 201) {
      s.HighHighLimit = LimitToRaw(s, value, env);
    } else {
      s.Set(sensor::Limit(static_cast<uint32_t>(slot)), LimitToRaw(s, value, env));
    }
    return;
  }
}

// Builds one sensor from its message entry and appends it to the list. The order matters: format
// fields first, then Recompute, then the limits, which are scaled with what Recompute derived.
// Index i also picks the sensor's extra record in the item area, so it has to equal the position
// the sensor gets in the list.
void UnpackSensor(CModuleData& data, size_t i, const SensorConfigInfo& m, const ConversionEnv& env) {
  StruSensor s;
  using namespace sensor;
  const auto& basic = m.basic_info();
  const auto& common = basic.common_info();
  // The message joins both identity bytes in one number: 0x1234 gives IdHigh 0x12 and IdLow 0x34.
  // Packing joins them again as high * 256 + low.
  s.Set(IdHigh, static_cast<uint32_t>(common.sensor_id()) >> 8 & 0xFF);
  s.Set(IdLow, static_cast<uint32_t>(common.sensor_id()) & 0xFF);
  s.NameA = CutBytes(common.sensor_name(), 49);
  s.Set(UnitId, static_cast<uint32_t>(common.unit_id()));
  // A negative decimal point keeps its bit pattern through the unsigned field and comes back
  // negative, because DecimalPoint() reads it signed.
  s.Set(DecimalPoint, static_cast<uint32_t>(common.decimal_point()));
  s.SerialA = CutBytes(basic.sensor_sn(), 15);
  // The message holds the serial as the pages show it, a ten-character one
  // after the model's prefix; the record keeps the serial itself, which the
  // instrument compares with its own.
  if (env.sensorSerialText && s.SerialA.size() > 2) {
    // A trial sensor holding just the shortened serial goes through the display hook. If that
    // reproduces the full message text, the first two bytes were a prefix and are dropped:
    // "AB0123456789" becomes "0123456789" when the hook turns the latter into the former.
    // Otherwise the serial stays as it came, so an unprefixed one loses nothing.
    StruSensor bare;
    bare.SerialA = s.SerialA.substr(2);
    if (env.sensorSerialText(bare) == basic.sensor_sn()) s.SerialA = bare.SerialA;
  }
  s.Set(Installed, m.installed() ? 1 : 0);
  s.Set(Enabled, m.enabled() ? 1 : 0);
  s.Set(DataLen, m.data_len());
  s.Set(Df, m.df());
  s.Set(Socket, m.socket_index());
  s.Set(SupportIgtType, m.support_igt_type());
  s.Set(FactoryCalType, m.factory_cal_type());
  s.Set(UserCalType, m.user_cal_type());
  s.Set(RawUnitId, m.raw_uintid());
  s.Set(DataRange, m.data_range());
  s.Set(ResInt, m.res_int());
  s.Set(ResExp, m.res_exp());
  s.Set(CalGasIndex, m.cal_gas_index());
  s.Set(MeasGasIndex, m.meas_gas_index());
  s.Set(CalIgtType, m.cal_igt_type());
  s.Set(MeasIgtType, m.meas_igt_type());
  // Has to follow the format fields above and precede the limit loop below. With Scale still zero,
  // a limit scaled by value x Df x Scale + 0.5 would lose its value.
  s.Recompute();
  s.Set(BumpTolerance, m.bump_tolerance());
  SetTime(s.head, LastCalDate, basic.care_info().gmt_last_calibration_date());
  SetTime(s.head, LastBumpDate, basic.care_info().gmt_last_bumptest_date());
  s.Set(CalInterval, m.cal_interval());
  s.Set(BumpInterval, m.bump_interval());
  // The message part is copied once and then shared, read-only, by copies of the sensor. The
  // pointer stays null when the message has no such part, and packing tests for that.
  if (m.has_sensor_cross_cal()) s.CrossCal = std::make_shared<const CrossCalMessage>(m.sensor_cross_cal());
  s.Set(LimitMask, static_cast<uint32_t>(basic.limit_info().limit_mask()));
  // These settings sit in the item area, not in the sensor, in a 50-byte record per index. A
  // message without the option leaves the record's bytes as they were.
  if (m.has_auto_range_option() && i < area::kSensorExtraCount) {
    const auto& a = m.auto_range_option();
    const uint32_t k = static_cast<uint32_t>(i);
    data.area.Set(SensorExtraField(k, sensor_extra::AutoRangeStatus), static_cast<uint32_t>(a.status()));
    data.area.Set(SensorExtraField(k, sensor_extra::AutoRangeUnitId), static_cast<uint32_t>(a.unit_id()));
    data.area.Set(SensorExtraField(k, sensor_extra::AutoRangeDf), static_cast<uint32_t>(a.df()));
    data.area.Set(SensorExtraField(k, sensor_extra::AutoRangeDp), static_cast<uint32_t>(a.dp()));
    data.area.Set(SensorExtraField(k, sensor_extra::AutoRangeThreshold), static_cast<uint32_t>(a.threshold()));
  }
  // Runs last because each scaled limit needs the identity, unit and derived scale set above.
  for (const auto& l : basic.limit_info().limit_value()) StoreLimit(s, l.name(), l.limit_value(), env);
  data.Sensors.push_back(std::move(s));
}

// Fills the gas library from the message. The bottle, reference and table counts size the vectors
// directly, so UnpackConfiguration checks them against its caps before calling this. The fixed
// arrays take as many entries as they have room for and drop the rest.
void UnpackGas(CModuleData& data, const mq::GasInfo& g) {
  CGasInfo& gas = data.Gas;
  gas.gas_lib_ver = static_cast<uint16_t>(g.gas_lib_ver());
  if (g.has_gas_header()) {
    const auto& h = g.gas_header();
    auto& hb = gas.headerBlock;
    hb.Set(header::Checksum, h.checksum());
    hb.SetRaw(header::Date, std::span(reinterpret_cast<const uint8_t*>(h.date().data()), h.date().size()));
    hb.SetRaw(header::Time, std::span(reinterpret_cast<const uint8_t*>(h.time().data()), h.time().size()));
    hb.Set(header::Address, h.address());
    hb.Set(header::Version, h.version());
    hb.Set(header::Total, h.total());
    hb.Set(header::SizeAllocated, h.size_allocated());
    hb.Set(header::SizeUsed, h.size_used());
    hb.Set(header::ChecksumMw, h.checksum_mw());
    hb.SetRaw(header::Reserved,
              std::span(reinterpret_cast<const uint8_t*>(h.reserved().data()), h.reserved().size()));
  }
  gas.igtTables.clear();
  for (const auto& t : g.igt_table()) {
    IGT_Table table{t.type(), {}};
    // Table values are 16 bits wide in the record, so a larger number keeps its low half: 70000
    // would be stored as 4464.
    for (uint32_t v : t.table()) table.table.push_back(static_cast<uint16_t>(v));
    gas.igtTables.push_back(std::move(table));
  }
  // The position in the list is the slot number. Slots beyond the message's entries keep their
  // earlier content, while a short gas record is filled up with zeros.
  for (int i = 0; i < g.custom_gas_list_size() && i < 8; ++i) {
    const std::string& b = g.custom_gas_list(i).gas_struct();
    gas.customGas1[i].SetRaw(Field{0, kGasRecordSize}, std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  }
  // Each entry takes eight bytes: a 16-bit table index, two zero bytes and a signed 32-bit type.
  // Index 5 with type 3 gives 05 00 00 00 03 00 00 00. PackGasParts reads the same positions back.
  auto cgs = [](std::array<uint8_t, kCgsListSize>& list, const auto& src) {
    for (int i = 0; i < src.size() && i < 10; ++i) {
      velmora::ByteWriter w(list.data() + 8 * i, 8);
      w.u16le(static_cast<uint16_t>(src.Get(i).table_index()));
      w.u16le(0);
      w.i32le(src.Get(i).igt_type());
    }
  };
  cgs(gas.my_gas_list, g.my_gas_list());
  cgs(gas.last_gas_list, g.last_gas_list());
  // Assigning fresh elements, instead of resizing, keeps blocks of an earlier load from showing
  // through where the message has fewer.
  gas.calRefs.assign(static_cast<size_t>(g.sensor_cal_ref_info_size()), CalRefInfo());
  for (int i = 0; i < g.sensor_cal_ref_info_size(); ++i) {
    const auto& src = g.sensor_cal_ref_info(i);
    CalRefInfo& c = gas.calRefs[i];
    c.Set(calref::Index, src.index());
    c.Set(calref::CalRefIndex, src.cal_ref_index());
    for (int j = 0; j < src.cal_ref_size() && j < static_cast<int>(calref::kBlockCount); ++j) {
      const std::string& raw = src.cal_ref(j).cal_ref_raw();
      const auto bytes = std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
      // The exact byte count tells which of the two block forms this is, and each form has its own
      // region in the record. Any other size is skipped and its block is not filled. FormFlag
      // covers the whole reference, so the last recognised block sets it, and packing then emits
      // all blocks in that one form.
      if (raw.size() == calref::kBlockASize) {
        c.CopyFrom(bytes, calref::kBlocksA + calref::kBlockASize * j);
        c.Set(calref::FormFlag, 0);
      } else if (raw.size() == calref::kBlockBSize) {
        c.CopyFrom(bytes, calref::kBlocksB + calref::kBlockBSize * j);
        c.Set(calref::FormFlag, 1);
      }
    }
  }
  gas.bottles.assign(static_cast<size_t>(g.gas_bottle_size()), GasBottle());
  // Kept parallel to the bottles: the same index belongs to the same bottle. A bottle without a
  // date in the message keeps year 0, which packing takes as no date.
  gas.bottleDates.assign(static_cast<size_t>(g.gas_bottle_size()), SystemTime{});
  for (int i = 0; i < g.gas_bottle_size(); ++i) {
    const auto& src = g.gas_bottle(i);
    GasBottle& b = gas.bottles[i];
    b.Set(bottle::Status, src.status());
    b.Set(bottle::GasCount, src.gas_count());
    b.Set(bottle::Configurable, src.configurable());
    b.Set(bottle::Group, src.group());
    if (src.has_gmt_gas_bottle_expiration_date())
      UnixToLocalSystemTime(src.gmt_gas_bottle_expiration_date(), &gas.bottleDates[i]);
    const std::string& lot = src.gas_lot_number();
    b.SetRaw(bottle::LotNumber, std::span(reinterpret_cast<const uint8_t*>(lot.data()), lot.size()));
    // At most eight gases, each with up to 29 library indexes and 29 matches; surplus entries are
    // dropped.
    for (int j = 0; j < src.gas_table_size() && j < 8; ++j) {
      const auto& gt = src.gas_table(j);
      const std::string& type = gt.gas().gas_type();
      b.SetRaw(Field{bottle::GasOffset(j), bottle::kGasTypeSize},
               std::span(reinterpret_cast<const uint8_t*>(type.data()), type.size()));
      for (int k = 0; k < gt.sensor_index_in_library_size() && k < 29; ++k)
        b.Set(Field{bottle::IndexInLibraryOffset(j) + k, 1}, gt.sensor_index_in_library(k));
      for (int k = 0; k < gt.sgm_table_size() && k < 29; ++k) {
        const auto& m = gt.sgm_table(k);
        // A match is sixteen bytes: three 32-bit numbers at 0, 4 and 8, then four single bytes at
        // 12 to 15. PackBottleGas reads the same layout.
        const uint32_t at = bottle::MatchOffset(j, k);
        b.Set(Field{at, 4}, m.gas_attribute());
        b.Set(Field{at + 4, 4}, m.sensor_span());
        b.Set(Field{at + 8, 4}, m.gas_concentration());
        b.Set(Field{at + 12, 1}, m.sensor_tolerance());
        b.Set(Field{at + 13, 1}, m.gas_tolerance());
        b.Set(Field{at + 14, 1}, m.sensor_data_format());
        b.Set(Field{at + 15, 1}, m.gas_data_format());
      }
    }
  }
}

// Converts the texts to 8-bit before cutting, so the 15-byte limit applies to the stored form and
// not to the longer UTF-8 one.
SensorSlot Slot(const mq::SupportedSensorList::SensorInfo& e) {
  return SensorSlot{static_cast<uint8_t>(e.socket()), static_cast<uint8_t>(e.id()), static_cast<uint8_t>(e.sub_id()),
                    CutBytes(velmora::toAnsi(e.name()), 15), CutBytes(velmora::toAnsi(e.sn()), 15)};
}

// Copies bytes without parsing them: an address must arrive as its four raw bytes, since dotted
// text would just be cut to its first four characters. Short input is zero-filled. Input as long
// as the field leaves no terminator, so readers must bound by the field width.
void SetIpBytes(NetworkConfig& n, Field f, const std::string& s) {
  n.SetRaw(f, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

}  // namespace

// All refusals come before the first write, which is what keeps a refused record unchanged. The
// sensor list and the supported and installed maps are added to and not emptied, so a load has to
// start from a fresh record. Optional sections missing from the message leave their fields as they
// are.
bool UnpackConfiguration(CModuleData& data, const InstrumentConfigInfo& msg, const ConversionEnv& env) {
  if (static_cast<size_t>(msg.sensor_config_info_size()) > kMaxSensors) return false;
  if (msg.has_gas_info() && (static_cast<size_t>(msg.gas_info().gas_bottle_size()) > kMaxBottles ||
                             static_cast<size_t>(msg.gas_info().sensor_cal_ref_info_size()) > kMaxCalRefs ||
                             static_cast<size_t>(msg.gas_info().igt_table_size()) > kMaxIgtTables))
    return false;
  using namespace area;
  ItemArea& a = data.area;
  // Set stores as many low bytes as the field is wide, so an oversized message value is cut here
  // and not refused.
  a.Set(AlarmType, static_cast<uint32_t>(msg.alarm_type()));
  a.Set(AlarmSetting, static_cast<uint32_t>(msg.alarm_setting()));
  a.Set(SyncWithPc, msg.sync_with_pc() ? 1 : 0);
  SystemTime clock;
  UnixToLocalSystemTime(msg.gmt_clock_info(), &clock);
  a.SetTime(ClockInfo.offset, clock);
  a.Set(SystemOptionBits, msg.system_option());
  a.Set(TempUnit, static_cast<uint32_t>(msg.temp_unit()));
  a.Set(LastRuntime, msg.last_runtime());
  a.Set(LcdContrast, msg.lcd_contrast());
  a.Set(LogInterval, msg.log_interval());
  a.Set(AverageType, static_cast<uint32_t>(msg.average_type()));
  a.Set(LanguageIndex, static_cast<uint32_t>(msg.language_index()));
  a.Set(BackLightOption, static_cast<uint32_t>(msg.back_light_setting().option()));
  a.Set(BackLightTrigger, msg.back_light_setting().trigger());
  a.Set(DatalogStartType, static_cast<uint32_t>(msg.datalog_start_type()));
  a.Set(MemoryFullStop, static_cast<uint32_t>(msg.memory_full_stop()));
  a.Set(StartupMode, static_cast<uint32_t>(msg.startup_mode()));
  a.Set(DatalogDataType, msg.datalog_data_type());
  a.Set(Password, msg.password());
  a.Set(PumpSpeed, static_cast<uint32_t>(msg.pump_option().pump_speed()));
  a.Set(DutyCycle, msg.pump_option().duty_cycle());
  a.SetWide(SiteId, msg.site_id());
  a.SetWide(UserId, msg.user_id());
  a.Set(DateFormat, static_cast<uint32_t>(msg.date_format()));
  a.Set(TimeFormat, static_cast<uint32_t>(msg.time_format()));
  a.Set(UserRight, static_cast<uint32_t>(msg.user_right()));
  a.Set(HostId, msg.host_id());
  a.Set(SlaveId, msg.slave_id());
  a.Set(PowerOnZero, static_cast<uint32_t>(msg.power_on_zero()));
  // The offset of 100 lets temperatures below zero fit an unsigned byte: 25 is stored as 125 and
  // -20 as 80. A reader has to subtract the 100 again.
  a.Set(Temperature, static_cast<uint32_t>(SaturateToI32(static_cast<double>(msg.temperature()) + 100.1)) & 0xFF);
  a.Set(RadioType, static_cast<uint32_t>(msg.radio_type()));
  a.SetWide(ModuleFw, msg.module_fw());
  a.Set(AdvPassword, msg.adv_password());
  a.Set(LanguageList, msg.language_list());
  a.Set(SenMultiCal, msg.sen_multi_cal());
  a.Set(SenLogMap, msg.sen_log_map());
  // Revision 2 keeps the maps in 16 bits; the message holds them whole.
  a.Set(SenMultiCalWord, msg.sen_multi_cal() & 0xFFFF);
  // A log map of 0x0103 leaves 0x03 in the one-byte field and 0x0103 here. Both word fields lie in
  // the extended block, so an extended_info in the message replaces them further down.
  a.Set(SenLogMapWord, msg.sen_log_map() & 0xFFFF);
  if (msg.has_worker_down()) {
    const auto& w = msg.worker_down();
    a.Set(WorkerDown, w.worker_down());
    a.Set(WorkerDownWindow, w.worker_down_window());
    a.Set(WorkerDownWarningTimer, w.worker_down_warning_timer());
    a.Set(WorkerDownSensitivity, w.worker_down_sensitivity());
  }
  a.Set(LcdFlipOption, static_cast<uint32_t>(msg.lcd_flip_option()));
  a.Set(SecureBeep, static_cast<uint32_t>(msg.secure_beep()));
  a.Set(RunningMode, static_cast<uint32_t>(msg.running_mode()));
  if (msg.has_policy_check_option()) {
    const auto& p = msg.policy_check_option();
    // Bit 0 is the enable flag and bit 1 the level; the upper six bits belong to something else
    // and are kept. An old byte 0xF0 with enable 1 and level 1 becomes 0xF3.
    uint32_t cal = a.Get(PolicyCal) & ~3u, bump = a.Get(PolicyBump) & ~3u;
    cal |= (p.policy_cal_enable() & 1) | (p.policy_cal_level() & 1) << 1;
    bump |= (p.policy_bump_enable() & 1) | (p.policy_bump_level() & 1) << 1;
    a.Set(PolicyCal, cal);
    a.Set(PolicyBump, bump);
  }
  a.Set(ActionBumpFailed, msg.action_bump_failed());
  a.Set(PrintReport, msg.print_report());
  if (msg.has_wireless_setting()) {
    const auto& w = msg.wireless_setting();
    a.Set(RadioRegionId, static_cast<uint32_t>(w.radio_region_id()));
    a.Set(RadioDeviceType, static_cast<uint32_t>(w.radio_device_type()));
    a.Set(RadioTxPower, static_cast<uint32_t>(w.radio_txpower()));
    a.Set(RadioPowerStatus, static_cast<uint32_t>(w.radio_power_status()));
    a.Set(RadioPanId, w.radio_panid());
    a.Set(RadioChannel, w.radio_channel());
    a.Set(RadioInterval, w.radio_interval());
    a.Set(RadioOffnetAlarm, static_cast<uint32_t>(w.radio_offnet_alarm()));
    a.Set(ConfigAvailable, w.config_available());
    a.Set(ChannelMask, w.channel_mask());
    // Nine bytes at most go into the ten-byte field, so its last byte stays zero and the name is
    // terminated.
    a.SetRaw(RegionName, std::span(reinterpret_cast<const uint8_t*>(w.region_name().data()),
                                   std::min<size_t>(w.region_name().size(), 9)));
    a.Set(DefaultChannel, w.default_channel());
    // The radio's type lies outside the extended block, so this is the only
    // way back into the record: left out, a reopened project shows type 0
    // and saves it so.
    a.Set(WirelessRadioType, w.radio_type());
  }
  for (int i = 0; i < msg.sensor_config_info_size(); ++i)
    UnpackSensor(data, static_cast<size_t>(i), msg.sensor_config_info(i), env);
  if (msg.has_gas_info()) UnpackGas(data, msg.gas_info());
  if (msg.has_supported_sensor_list()) {
    const auto& l = msg.supported_sensor_list();
    data.MaxSensor = static_cast<int32_t>(l.max_sensor());
    data.CurrentSensor = static_cast<int32_t>(l.current_sensor());
    // The key packs socket, id and sub id into three bytes: socket 2, id 0x11, sub id 3 gives
    // 0x021103. A repeated triple keeps the later entry.
    for (const auto& e : l.supported_list())
      data.SupportedSensors[(e.socket() & 0xFF) << 16 | (e.id() & 0xFF) << 8 | (e.sub_id() & 0xFF)] = Slot(e);
    // Keyed by socket alone, since one socket holds one sensor; a second entry for a socket
    // replaces the first.
    for (const auto& e : l.installed_list()) data.InstalledSensors[static_cast<uint8_t>(e.socket())] = Slot(e);
  }
  if (msg.has_gps_cfg()) {
    const auto& g = msg.gps_cfg();
    a.Set(GpsRecoveryDuty, g.recovery_duty());
    a.Set(GpsRecoveryPeriod, g.recovery_period());
    a.Set(GpsSearchingDuty, g.searching_duty());
    a.Set(GpsSearchingPeriod, g.searching_period());
    // A nonzero status of whatever value is reduced to 1, so the field holds a plain flag.
    a.Set(GpsPowerStatus, g.power_status() != 0);
  }
  if (msg.has_confidence_flash_led()) {
    a.Set(ConfidenceFlashStatus, msg.confidence_flash_led().status() ? 1 : 0);
    a.Set(ConfidenceFlashInterval, msg.confidence_flash_led().blink_interval());
  }
  if (msg.has_ble_cfg()) a.Set(BlePowerStatus, msg.ble_cfg().power_status() != 0);
  if (msg.has_wifi_cfg()) {
    const auto& w = msg.wifi_cfg();
    NetworkConfig& n = data.network;
    // The section replaces the settings as a whole. Without the clear, Byte22 would keep an
    // earlier value when the security mode is 1, as it is not written in that case.
    n.clear();
    n.Set(net::Dhcp, w.dhcp() ? 1 : 0);
    SetIpBytes(n, net::StaticIp, w.static_ip());
    SetIpBytes(n, net::NetMask, w.net_mask());
    SetIpBytes(n, net::Gateway, w.gate_way());
    SetIpBytes(n, net::RemoteIp, w.remote_ip());
    // The port and the channel mask are the big-endian fields of this block: port 8080 (0x1F90) is
    // stored as 1F 90. A plain Set would swap the two bytes.
    SetU16BE(n, net::Port, static_cast<uint16_t>(w.port()));
    SetU16BE(n, net::WifiChannelMask, static_cast<uint16_t>(w.channel_mask()));
    n.Set(net::SecurityMode, static_cast<uint32_t>(w.security_mode()));
    SetIpBytes(n, net::SecurityKey, w.security_key());
    // The message has no key length. A typed key's is its length, as a page
    // write stores it; without it a reopened project's first write of the
    // Wi-Fi page finds the record changed. A hex key's is found again when
    // the page shows it.
    if (n.Get(net::SecurityMode) != 1)
      n.Set(net::Byte22, static_cast<uint32_t>(n.GetNarrow(net::SecurityKey).size()));
    SetIpBytes(n, net::SsidAp, w.ssid_ap());
    SetIpBytes(n, net::SsidAnchor, w.ssid_anchor());
    a.Set(WifiPowerStatus, w.power_status() != 0);
  }
  // Slots past the end of the message's list keep their texts, and entries after the tenth are
  // ignored.
  for (int i = 0; i < msg.wifi_message_size() && i < static_cast<int>(kWifiMessageCount); ++i)
    data.WifiMessages[i] = velmora::cutToUtf16Units(msg.wifi_message(i), 64);
  if (msg.has_glance_mode_info()) {
    const auto& g = msg.glance_mode_info();
    // Both containers are emptied so that items of an earlier configuration do not survive. An
    // index given twice keeps the later item, while the sequence keeps its order and its repeats.
    data.GlanceItems.clear();
    data.GlanceSequence.clear();
    data.GlanceEnable = g.enable() ? 1 : 0;
    for (const auto& it : g.glance_item())
      data.GlanceItems[static_cast<uint8_t>(it.index())] =
          GlanceItem{static_cast<uint8_t>(it.index()), static_cast<uint8_t>(it.visible()),
                     static_cast<uint8_t>(it.status()), CutBytes(it.item_name(), 39)};
    for (int v : g.glance_sequence()) data.GlanceSequence.push_back(static_cast<uint8_t>(v));
  }
  a.Set(ToggleDisplay, msg.toggle_display());
  a.Set(TutorialStatus, msg.tutorial_status());
  // Called whether or not the message brings a table, and before extended_info is read, so that a
  // table carried there has the last word.
  data.Gas.ResetToBuiltInTable();
  if (msg.has_extended_info()) {
    const std::string& x = msg.extended_info();
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size());
    // Comes after all field writes on purpose: the raw bytes overwrite whatever was put into
    // offsets 2160 to 6255 above. A short text replaces just its own length; the basic, extension
    // and wireless blocks are not reached.
    a.CopyFrom(bytes.subspan(0, std::min<size_t>(bytes.size(), kExtendedSize)), kExtendedOffset);
    // The gas table follows the 4096 bytes of the extended block and is taken whole or not at all.
    // A text even one byte short of both parts leaves the built-in table in place.
    if (bytes.size() > kExtendedSize + kGasTable1Size - 1)
      std::memcpy(data.Gas.gasTable1.data(), bytes.data() + kExtendedSize, kGasTable1Size);
  }
  return true;
}

namespace {

// Used for the serial when no display hook is given.
std::string FromAnsiField(const std::string& narrow) { return velmora::fromAnsi(narrow); }

// The instrument id as the fleet service files it: a lone model byte (byte 2
// or 3) moves to byte 2, else the id without its variant bits.
uint32_t ProductId(uint32_t id) {
  // With one of the two model bytes set, 0x34000001 becomes 0x00340000 and 0x00120034 becomes
  // 0x00120000. With both or neither set, the mask clears bit 15 and bits 4 to 7, so 0x12345678
  // becomes 0x12345608.
  const uint8_t b2 = static_cast<uint8_t>(id >> 16), b3 = static_cast<uint8_t>(id >> 24);
  if ((b2 != 0) != (b3 != 0)) return static_cast<uint32_t>(b2 != 0 ? b2 : b3) << 16;
  return id & 0xFFFF7F0Fu;
}

// Describes the instrument in the message. Without an instrument record the texts and the id are
// still set, to empty and 0, so those fields are present; the product type and firmware version
// are then left out.
void PackCommonInfo(InstrumentConfigInfo& info, const InputModuleData* rec) {
  auto* common = info.mutable_common_info();
  if (!rec) {
    common->set_serial_number("");
    common->set_product_id(0);
    common->set_product_name("");
    info.set_model_name("");
    return;
  }
  // The length is bounded by sixteen, so a serial that fills its array without a terminator is not
  // read past the end.
  common->set_serial_number(velmora::fromAnsi(std::string_view(rec->serial, strnlen(rec->serial, 16))));
  // Same bound for the wide texts: stops at the first zero unit or at n, whichever comes first.
  auto wide = [](const char16_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return velmora::utf16ToUtf8(std::u16string_view(p, len));
  };
  common->set_product_name(wide(rec->productName, 100));
  common->set_product_id(ProductId(rec->id));
  common->set_product_type(2);
  const std::string fw = wide(rec->firmwareText, 7);
  char lead = 0, letter = 0;
  int major = 0, minor = 0;
  // "V1.05B" yields four items: V, 1, 5 and B. "V1.20" yields three and has no letter, so the
  // patch becomes 0x20, a space. With fewer than three the text does not fit the pattern and no
  // version is written.
  const int got = std::sscanf(fw.c_str(), "%c%d.%02d%c", &lead, &major, &minor, &letter);
  if (got >= 3) {
    auto* v = common->mutable_firmware_version();
    v->set_u8_major(static_cast<uint32_t>(major));
    v->set_u8_minor(static_cast<uint32_t>(minor));
    v->set_u8_patch(got >= 4 ? static_cast<uint32_t>(static_cast<uint8_t>(letter)) : 0x20u);
  }
  info.set_model_name(wide(rec->modelName, 100));
}

}  // namespace

// Mirrors the header part of UnpackGas. The date, time and reserved fields go out at full width,
// zero bytes included, so reading them back restores the same bytes.
void PackGasHeader(const ByteArea<kHeaderBlockSize>& hb, mq::GasInfo::GasHeaderStruct& h) {
  auto raw = [&hb](Field f) { return std::string(reinterpret_cast<const char*>(hb.data() + f.offset), f.width); };
  h.set_checksum(hb.Get(header::Checksum));
  h.set_date(raw(header::Date));
  h.set_time(raw(header::Time));
  h.set_address(hb.Get(header::Address));
  h.set_version(hb.Get(header::Version));
  h.set_total(hb.Get(header::Total));
  h.set_size_allocated(hb.Get(header::SizeAllocated));
  h.set_size_used(hb.Get(header::SizeUsed));
  h.set_checksum_mw(hb.Get(header::ChecksumMw));
  h.set_reserved(raw(header::Reserved));
}

// Clears the target first, so an entry already filled can be written again without doubling its
// lists. The offsets are computed from j and some bytes are read directly, without the range check
// of Get, so j must name a gas slot the bottle has.
void PackBottleGas(mq::Gas2_Type* m, const GasBottle& b, uint32_t j) {
  m->Clear();
  m->mutable_gas()->set_gas_type(
      std::string(reinterpret_cast<const char*>(b.data() + bottle::GasOffset(j)), bottle::kGasTypeSize));
  // All match positions are written, unused ones as zeros, because the position in the list is the
  // slot number on the way back.
  for (uint32_t k = 0; k < bottle::kMatchCount; ++k) {
    m->add_sensor_index_in_library(b.data()[bottle::IndexInLibraryOffset(j) + k]);
    const uint32_t at = bottle::MatchOffset(j, k);
    auto* sgm = m->add_sgm_table();
    sgm->set_gas_attribute(b.Get(Field{at, 4}));
    sgm->set_sensor_span(b.Get(Field{at + 4, 4}));
    sgm->set_gas_concentration(b.Get(Field{at + 8, 4}));
    sgm->set_sensor_tolerance(b.Get(Field{at + 12, 1}));
    sgm->set_gas_tolerance(b.Get(Field{at + 13, 1}));
    sgm->set_sensor_data_format(b.Get(Field{at + 14, 1}));
    sgm->set_gas_data_format(b.Get(Field{at + 15, 1}));
  }
}

namespace {

// The gas library's parts of the message, straight from the record: the
// pages' handlers fill the same parts for the items they show, but a part
// that no page shows must still reach the project and the fleet service,
// or a reopened project loses it.
void PackGasParts(const CGasInfo& gas, mq::GasInfo& g) {
  auto raw = [](const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
  g.set_gas_lib_ver(gas.gas_lib_ver);
  PackGasHeader(gas.headerBlock, *g.mutable_gas_header());
  for (size_t k = 0; k < 8; ++k) g.add_custom_gas_list()->set_gas_struct(raw(gas.customGas1[k].data(), kGasRecordSize));
  auto cgs = [](const std::array<uint8_t, kCgsListSize>& list, auto* out) {
    for (size_t i = 0; i < kCgsListSize / 8; ++i) {
      const uint8_t* e = list.data() + 8 * i;
      auto* m = out->Add();
      // Bytes 2 and 3 of an entry are the zero padding written by unpacking and are passed over.
      m->set_table_index(static_cast<uint32_t>(e[0] | e[1] << 8));
      m->set_igt_type(static_cast<int32_t>(static_cast<uint32_t>(e[4]) | static_cast<uint32_t>(e[5]) << 8 |
                                           static_cast<uint32_t>(e[6]) << 16 | static_cast<uint32_t>(e[7]) << 24));
    }
  };
  cgs(gas.my_gas_list, g.mutable_my_gas_list());
  cgs(gas.last_gas_list, g.mutable_last_gas_list());
  for (const CalRefInfo& c : gas.calRefs) {
    auto* m = g.add_sensor_cal_ref_info();
    m->set_index(c.Get(calref::Index));
    m->set_cal_ref_index(c.Get(calref::CalRefIndex));
    // One flag selects the region and block size for the whole reference. The byte count of each
    // block sent is what tells UnpackGas the form again.
    const bool second = c.Get(calref::FormFlag) != 0;
    const uint32_t base = second ? calref::kBlocksB : calref::kBlocksA;
    const uint32_t size = second ? calref::kBlockBSize : calref::kBlockASize;
    for (uint32_t j = 0; j < calref::kBlockCount; ++j)
      m->add_cal_ref()->set_cal_ref_raw(raw(c.data() + base + size * j, size));
  }
  for (size_t i = 0; i < gas.bottles.size(); ++i) {
    const GasBottle& b = gas.bottles[i];
    auto* m = g.add_gas_bottle();
    m->set_status(b.Get(bottle::Status));
    m->set_gas_count(b.Get(bottle::GasCount));
    m->set_configurable(b.Get(bottle::Configurable));
    m->set_group(b.Get(bottle::Group));
    // The lot number may fill its field without a terminator, hence the length bounded by the
    // field width.
    const uint8_t* lot = b.data() + bottle::LotNumber.offset;
    m->set_gas_lot_number(raw(lot, strnlen(reinterpret_cast<const char*>(lot), bottle::LotNumber.width)));
    // A bottle read without its date has none to carry.
    if (i < gas.bottleDates.size() && gas.bottleDates[i].wYear != 0)
      m->set_gmt_gas_bottle_expiration_date(SystemTimeToSeconds(gas.bottleDates[i]));
    // The stored count comes from a message or an instrument and may exceed the eight gas slots,
    // so it is capped before it drives the loop.
    const uint32_t shown = std::min<uint32_t>(b.Get(bottle::GasCount), 8);
    for (uint32_t j = 0; j < shown; ++j) PackBottleGas(m->add_gas_table(), b, j);
  }
}

}  // namespace

// Rebuilds data.info from nothing, so a field that neither this function nor the hook writes is
// gone afterwards. The steps are ordered: record-based parts first, the hook next, and the
// corrections and time stamps that must outlast it at the end.
void PackConfiguration(CModuleData& data, const ConversionEnv& env) {
  InstrumentConfigInfo& info = data.info;
  info.Clear();
  // Extended block first, gas table directly behind it: the exact length UnpackConfiguration asks
  // for before it accepts the table.
  std::string ext(area::kExtendedSize + kGasTable1Size, '\0');
  auto ea = data.area.Raw(Field{area::kExtendedOffset, area::kExtendedSize});
  std::memcpy(ext.data(), ea.data(), ea.size());
  std::memcpy(ext.data() + area::kExtendedSize, data.Gas.gasTable1.data(), kGasTable1Size);
  info.set_extended_info(std::move(ext));
  // Writes the identity and format part of each sensor in list order. Limit values, calibration
  // and bump dates, intervals and auto-range settings are not set in this loop and depend on the
  // hook.
  for (const StruSensor& s : data.Sensors) {
    using namespace sensor;
    SensorConfigInfo* m = info.add_sensor_config_info();
    auto* common = m->mutable_basic_info()->mutable_common_info();
    common->set_sensor_id(static_cast<int32_t>(s.IdHigh() * 256 + s.IdLow()));
    common->set_sensor_name(s.NameA.empty() ? std::string() : s.NameA);
    common->set_unit_id(static_cast<int32_t>(s.UnitId()));
    // The unit is looked up before its name is asked for; an unknown unit, or no unit table, gives
    // an empty name.
    if (env.units && env.units->entries().count(static_cast<uint8_t>(s.UnitId())))
      common->set_unit_name(env.units->GetUnitName(static_cast<uint8_t>(s.UnitId())));
    else
      common->set_unit_name("");
    common->set_decimal_point(s.DecimalPoint());
    // The message takes the serial in its displayed form, prefix included, which UnpackSensor
    // strips again. An empty serial leaves the field unset.
    const std::string serial = env.sensorSerialText ? env.sensorSerialText(s) : FromAnsiField(s.SerialA);
    if (!serial.empty()) m->mutable_basic_info()->set_sensor_sn(serial);
    m->set_installed(s.Get(Installed) != 0);
    m->set_enabled(s.Get(Enabled) != 0);
    m->set_data_len(s.DataLen());
    m->set_df(s.Df());
    m->set_socket_index(s.Socket());
    m->set_support_igt_type(s.Get(SupportIgtType));
    m->set_factory_cal_type(s.Get(FactoryCalType));
    m->set_user_cal_type(s.Get(UserCalType));
    m->set_raw_uintid(s.Get(RawUnitId));
    m->set_data_range(s.Get(DataRange));
    m->set_res_int(s.Get(ResInt));
    m->set_res_exp(s.Get(ResExp));
    m->set_cal_gas_index(s.Get(CalGasIndex));
    m->set_meas_gas_index(s.Get(MeasGasIndex));
    m->set_cal_igt_type(s.Get(CalIgtType));
    m->set_meas_igt_type(s.Get(MeasIgtType));
    m->set_disp_format(s.DisplayFormat());
    m->mutable_basic_info()->mutable_limit_info()->set_limit_mask(static_cast<int32_t>(s.Get(LimitMask)));
    if (s.CrossCal) *m->mutable_sensor_cross_cal() = *s.CrossCal;
  }
  // An empty supported list omits the whole section, including the installed sensors and the two
  // counters.
  if (!data.SupportedSensors.empty()) {
    auto* l = info.mutable_supported_sensor_list();
    l->set_max_sensor(static_cast<uint32_t>(data.MaxSensor));
    // The default of -1 travels as 4294967295 and turns back into -1 through the signed cast in
    // UnpackConfiguration.
    l->set_current_sensor(static_cast<uint32_t>(data.CurrentSensor));
    auto fill = [](auto* e, const SensorSlot& s) {
      e->set_socket(s.socket);
      e->set_id(s.id);
      e->set_sub_id(s.subId);
      e->set_name(s.name);
      e->set_sn(s.serial);
    };
    // A socket whose id and sub id are both zero holds no sensor and is left out.
    for (const auto& [socket, s] : data.InstalledSensors)
      if (s.id != 0 || s.subId != 0) fill(l->add_installed_list(), s);
    for (const auto& [key, s] : data.SupportedSensors) fill(l->add_supported_list(), s);
  }
  for (const IGT_Table& t : data.Gas.igtTables) {
    auto* m = info.mutable_gas_info()->add_igt_table();
    m->set_type(t.type);
    for (uint16_t v : t.table) m->add_table(v);
  }
  PackGasParts(data.Gas, *info.mutable_gas_info());
  // The sensor entries have to exist by now: GetSensorConfig refills the list with empty entries
  // when its count differs from the sensor list, which would discard what the loop above wrote.
  if (env.showAllPages) env.showAllPages(data);
  // The wireless handlers fill the setting's required fields; the two the
  // message would otherwise lose on a round trip go in with them.
  if (info.has_wireless_setting()) {
    info.mutable_wireless_setting()->set_radio_device_type(static_cast<int32_t>(data.Get(area::RadioDeviceType)));
    info.mutable_wireless_setting()->set_radio_txpower(static_cast<int32_t>(data.Get(area::RadioTxPower)));
  }
  PackCommonInfo(info, env.record);
  // One moment is taken for all stamps, so the configuration, its sensors and their limits carry
  // the same time. A caller that sets env.now gets a repeatable result.
  const int64_t now = env.now ? env.now : static_cast<int64_t>(std::time(nullptr));
  info.set_gmt_config_time(now);
  // Done after the hook so that the stamps also cover whatever it changed in the sensor entries.
  for (auto& m : *info.mutable_sensor_config_info()) {
    m.set_gmt_config_time(now);
    m.mutable_basic_info()->mutable_limit_info()->set_gmt_last_update_time(now);
  }
}

// The size is checked because protobuf takes it as an int. Partial serialising accepts a message
// whose required fields are not all set. The caller's buffer is replaced on success alone, so a
// failure leaves its old content.
bool SerializeMessage(const InstrumentConfigInfo& msg, std::vector<uint8_t>& out) {
  const size_t size = msg.ByteSizeLong();
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  std::vector<uint8_t> bytes(size);
  if (!msg.SerializePartialToArray(bytes.data(), static_cast<int>(size))) return false;
  out = std::move(bytes);
  return true;
}

}  // namespace cfgpro
