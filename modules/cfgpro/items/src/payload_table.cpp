// Table 2: the bytes each set command carries to the instrument. Numbers
// travel high byte first unless a row says otherwise. A payload that does
// not fit the caller's buffer is refused (length 0, result 0), never cut.
#include <cstring>

#include "cfgpro/context.h"
#include "cfgpro/item_tables.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace cfgpro {

namespace {

using velmora::ByteWriter;

// Result 0 together with length 0 means that nothing may be sent. Bytes already placed in the
// buffer are not cleared, so the caller must go by the length.
int Refuse(int* outLen) {
  *outLen = 0;
  return 0;
}

// Handlers write field after field without testing each call, and the writer's state is tested
// once here. A handler that returned 1 without passing through this check could report a payload
// that did not fit.
int Done(ByteWriter& w, int* outLen) {
  if (!w.ok()) return Refuse(outLen);
  *outLen = static_cast<int>(w.pos());
  return 1;
}

// Rows that send one byte of a record field.
template <const Field& F>
int OneByte(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  // Only the low eight bits travel: a stored 0x0105 would go out as 05.
  w.u8(static_cast<uint8_t>(d->Get(F)));
  return Done(w, outLen);
}

// Sends the low 16 bits of a field, so 0x1234 becomes 12 34. The field is a template argument,
// which gives each table row a plain function with the common handler signature.
template <const Field& F>
int U16BE(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u16be(static_cast<uint16_t>(d->Get(F)));
  return Done(w, outLen);
}

// The order of the template arguments is the order of the bytes in the payload, so swapping them
// in a table row changes the message.
template <const Field& A, const Field& B>
int TwoBytes(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(d->Get(A)));
  w.u8(static_cast<uint8_t>(d->Get(B)));
  return Done(w, outLen);
}

// The index is a position in the sensor list, not a socket number. A null record, a negative index
// or one past the end gives null, which callers turn into a refusal. The pointer refers into the
// vector and must not be kept once the list changes.
const StruSensor* SensorAt(CModuleData* d, int index) {
  if (!d || index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return nullptr;
  return &d->Sensors[index];
}

// Sensor rows: [Socket, field] with the field's width.
template <const Field& F, int Width>
int SensorField(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  const StruSensor* s = SensorAt(d, index);
  if (!s) return Refuse(outLen);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(s->Socket());
  // A width other than 1 sends two bytes. Socket 3 with a two-byte value of 30 gives 03 00 1E.
  if (Width == 1)
    w.u8(static_cast<uint8_t>(s->Get(F)));
  else
    w.u16be(static_cast<uint16_t>(s->Get(F)));
  return Done(w, outLen);
}

// The ANSI bytes of a wide record text up to its terminator, at most n.
std::string AnsiOf(const CModuleData* d, Field f, size_t n) {
  std::string a = velmora::utf16ToAnsi(d->area.GetWide16(f));
  if (a.size() > n) a.resize(n);
  return a;
}

// Fills exactly the given place, so that the fields behind it keep their offsets: "ABC" in a place
// of 8 becomes three letters and five zeros. Text that is as long as the place or longer is cut to
// it and has no terminator. Callers may ignore the result because Done tests the writer.
bool PutText(ByteWriter& w, std::string_view text, size_t place) {
  const size_t n = std::min(text.size(), place);
  return w.bytes(text.data(), n) && w.zeros(place - n);
}

int P2242(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  const SystemTime t = d->area.GetTime(area::ClockInfo.offset);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  // Adding 48 and keeping the low byte gives the years since 2000: 2024 + 48 is 2072, and 2072 - 8
  // * 256 is 24. This holds for 2000 to 2255; later years start again at 0.
  w.u8(static_cast<uint8_t>(t.wYear + 48));
  for (uint16_t v : {t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}) w.u8(static_cast<uint8_t>(v));
  return Done(w, outLen);
}

// The LEL gas as the instrument reads it back: its two indices and two
// factors high byte first, then the gas name without a terminator.
int P2262(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(d->Get(area::Item2162Byte0)));
  w.u8(static_cast<uint8_t>(d->Get(area::Item2162Byte1)));
  // Only the first two bytes of the values field are wanted, so a narrower field is made at the
  // same offset.
  w.u16be(static_cast<uint16_t>(d->Get(Field{area::Item2162Values.offset, 2})));
  w.u16be(static_cast<uint16_t>(d->Get(area::Item2162Value2)));
  // The name comes last and is not padded, so the payload length varies with it: six bytes plus at
  // most 49.
  const std::string name = AnsiOf(d, area::Item2162Name, 49);
  w.bytes(name.data(), name.size());
  return Done(w, outLen);
}

// Sub-number 2 takes the map from the two-byte field; any other sub-number sends a single byte
// from the older-style byte field.
int P223C(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int sub) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  if (sub == 2)
    w.u16be(static_cast<uint16_t>(d->Get(area::SenLogMapWord)));
  else
    w.u8(static_cast<uint8_t>(d->Get(area::SenLogMap)));
  return Done(w, outLen);
}

// Chooses between word and byte in the same way as P223C, from the multi-calibration fields.
int P2268(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int sub) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  if (sub == 2)
    w.u16be(static_cast<uint16_t>(d->Get(area::SenMultiCalWord)));
  else
    w.u8(static_cast<uint8_t>(d->Get(area::SenMultiCal)));
  return Done(w, outLen);
}

int P224A(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int sub) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(d->Get(area::PumpSpeed)));
  // Sub-number 2 replaces the duty byte with two 32-bit numbers, the computed rate and its base,
  // making nine bytes instead of two.
  if (sub == 2) {
    const int32_t duty = static_cast<int32_t>(d->Get(area::DutyCycleWord));
    // The base is spread over three fields: the low part, then bits 16 to 23, then bits 24 to 31.
    // A low part of 0x86A0 with 0x01 and 0x00 gives 0x000186A0, which is 100000.
    const int32_t base = static_cast<int32_t>(d->Get(area::PumpRateBase) | d->Get(area::Item224AByte7) << 16 |
                                              d->Get(area::Item224AByte8) << 24);
    // The division by 100.0 moves the sum into floating point, so a large base cannot overflow an
    // integer product before the result is limited to 32 bits. A duty of 50 on a base of 100000
    // gives 50000.
    const int32_t v = SaturateToI32(duty / 100.0 * base);
    // Both numbers go low byte first, unlike most rows: 50000 is 0x0000C350 and travels as 50 C3
    // 00 00.
    w.u32le(static_cast<uint32_t>(v));
    w.u32le(static_cast<uint32_t>(base));
  } else {
    w.u8(static_cast<uint8_t>(d->Get(area::DutyCycle)));
  }
  return Done(w, outLen);
}

// Both names are padded to eight bytes, so the comma between them (0x2C) always stands at offset 8
// and the payload is 17 bytes long, even when a name is empty.
int P224D(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  PutText(w, AnsiOf(d, area::SiteId, 8), 8);
  w.u8(0x2C);
  PutText(w, AnsiOf(d, area::UserId, 8), 8);
  return Done(w, outLen);
}

// Three bytes: the option first, then the trigger as a 16-bit number.
int P224E(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(d->Get(area::BackLightOption)));
  w.u16be(static_cast<uint16_t>(d->Get(area::BackLightTrigger)));
  return Done(w, outLen);
}

int P2264(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int sub) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u16be(static_cast<uint16_t>(d->Get(area::LogInterval)));
  // The extra byte is appended for sub-number 2 alone; the interval in front of it is the same in
  // both forms.
  if (sub == 2) w.u8(static_cast<uint8_t>(d->Get(area::LogIntervalExtra)));
  return Done(w, outLen);
}

int P2273(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  // Low byte first: 0x00000102 travels as 02 01 00 00. Compare P228B, which sends its 32 bits high
  // byte first.
  w.u32le(d->Get(area::UnitFeature));
  return Done(w, outLen);
}

int P228B(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u32be(d->Get(area::SystemOptionBits));
  return Done(w, outLen);
}

// Sends a 24-bit code, so 0x123456 becomes 12 34 56. The top eight bits of the stored value are
// dropped.
int P2297(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  const uint32_t code = d->Get(area::Item2197Code);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(code >> 16));
  w.u8(static_cast<uint8_t>(code >> 8));
  w.u8(static_cast<uint8_t>(code));
  return Done(w, outLen);
}

int P22A8(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u16be(static_cast<uint16_t>(d->Get(area::ServerField0)));
  // The address bytes are copied in their stored order, with no swapping, while the numbers around
  // them are written high byte first.
  w.bytes(d->area.Raw(area::ServerIp));
  w.u16be(static_cast<uint16_t>(d->Get(area::ServerPort)));
  w.u8(static_cast<uint8_t>(d->Get(area::ServerField8)));
  // Each text takes exactly 16 bytes, padded with zeros, so the second one starts at a fixed
  // distance from the first.
  PutText(w, AnsiOf(d, area::ServerText1, 16), 16);
  PutText(w, AnsiOf(d, area::ServerText2, 16), 16);
  return Done(w, outLen);
}

// This sensor is named by its two id bytes instead of its socket. The payload is four bytes plus
// six for each gas, so two gases make 16 bytes.
int P2646(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  const StruSensor* s = SensorAt(d, index);
  // Without a cross-calibration there is nothing to send.
  if (!s || !s->CrossCal) return Refuse(outLen);
  const auto& cc = *s->CrossCal;
  // The count never goes past the entries the message holds, nor past what
  // one count byte can say.
  const uint64_t n = std::min<uint64_t>(cc.cross_gasnum(), static_cast<uint64_t>(cc.gas_crosscal_size()));
  // More gases than the count byte can hold refuse the whole message, since a cut count would not
  // match the entries that follow.
  if (n > 255) return Refuse(outLen);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(s->IdHigh());
  w.u8(s->IdLow());
  w.u8(static_cast<uint8_t>(n));
  w.u8(cc.enable_crosscal() ? 1 : 0);
  for (uint64_t i = 0; i < n; ++i) {
    const auto& g = cc.gas_crosscal(static_cast<int>(i));
    w.u8(static_cast<uint8_t>(g.gas_id()));
    w.u32be(g.cfvalue());
    w.u8(static_cast<uint8_t>(g.crosscal_time()));
  }
  return Done(w, outLen);
}

// The index is a wireless module number here, not a sensor position, and it matters for sub-number
// 2 alone. Other sub-numbers send just the radio's status byte.
int P2707(const CfgproContext& ctx, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int sub) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  if (sub != 2) {
    w.u8(static_cast<uint8_t>(d->Get(area::RadioPowerStatus)));
    return Done(w, outLen);
  }
  // Each module number has its own status field in the record; a number without one is refused
  // before anything is written.
  Field power{};
  switch (index) {
    case 1: power = area::RadioPowerStatus; break;
    case 11: power = area::WifiPowerStatus; break;
    case 12: power = area::BlePowerStatus; break;
    case 13: power = area::GpsPowerStatus; break;
    case 14: power = area::FreewavePowerStatus; break;
    case 15: power = area::GprsPowerStatus; break;
    case 16: power = area::NbiotPowerStatus; break;
    default: return Refuse(outLen);
  }
  // The first byte is the result of looking the module number up in the record, not the number
  // itself. The status chosen above follows it.
  w.u8(static_cast<uint8_t>(FindWirelessModuleIndex(&ctx.record, index)));
  w.u8(static_cast<uint8_t>(d->Get(power)));
  return Done(w, outLen);
}

// The command takes a constant 1 and reads nothing from the record.
int P2710(const CfgproContext&, CModuleData*, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(1);
  return Done(w, outLen);
}

// Reports success with no bytes: the command is valid and has no payload. Refuse also sets length
// 0 but returns 0, so callers must look at the result to tell the two apart.
int Empty(const CfgproContext&, CModuleData*, uint8_t*, int* outLen, int, int, int) {
  *outLen = 0;
  return 1;
}

int P4097(const CfgproContext&, CModuleData*, uint8_t*, int*, int, int, int) { return 1; }

// Gives its command a row that always refuses.
int NothingToSend(const CfgproContext&, CModuleData*, uint8_t*, int* outLen, int, int, int) {
  return Refuse(outLen);
}

int P4083(const CfgproContext& c, CModuleData* d, uint8_t* o, int* l, int b, int i, int s) {
  return TwoBytes<area::PolicyCal, area::PolicyBump>(c, d, o, l, b, i, s);
}

// Sends the socket, a 16-bit mask, then one value for each limit selected below, in rising bit
// order. With width 2, a stored mask of 0x0083 and limits 100 and 200, the mask becomes 0x0003 and
// the payload is the socket followed by 00 03 00 64 00 C8.
int P4243(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  const StruSensor* s = SensorAt(d, index);
  if (!s) return Refuse(outLen);
  const uint32_t width = s->DataLen();
  // Only the reading widths the instrument knows; anything else would step
  // the values out of their places.
  if (width != 1 && width != 2 && width != 4 && width != 8) return Refuse(outLen);
  // Bit 7 is cleared before the mask is written, so it is never announced, and no value is sent
  // for it.
  const uint16_t mask = static_cast<uint16_t>(s->Get(sensor::LimitMask) & ~0x80u);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(s->Socket());
  w.u8(static_cast<uint8_t>(mask >> 8));
  w.u8(static_cast<uint8_t>(mask));
  // Writes one limit in the sensor's reading width. Width 8 carries the 32-bit value in four bytes
  // and then four zeros, so 1 becomes 00 00 00 01 00 00 00 00 and every value still takes eight
  // bytes.
  auto value = [&](uint32_t v) {
    uint8_t bytes[4];
    const int wv = width == 1 ? 1 : width == 2 ? 2 : 4;
    WriteValueBytes(bytes, wv, v);
    w.bytes(bytes, static_cast<size_t>(wv));
    if (width == 8) w.zeros(4);
  };
  // Values carry no label, so their order must stay that of the mask bits. Bits 0 to 6 match the
  // limit numbers; from here on the match ends, and bits 11 and 12 stand for limits 8 and 9.
  for (uint32_t bit = 0; bit <= 6; ++bit)
    if (mask >> bit & 1) value(s->Get(sensor::Limit(bit)));
  if (mask >> 8 & 1) value(s->LowLowLimit);
  if (mask >> 11 & 1) value(s->Get(sensor::Limit(8)));
  if (mask >> 12 & 1) value(s->Get(sensor::Limit(9)));
  return Done(w, outLen);
}

// Sends a socket and a serial padded with zeros. The sensor comes from one of three places: the
// current sensor for sub-number 2, the installed sensors when a supported list exists, and
// otherwise the plain sensor list.
int P4246(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int sub) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  auto serialBytes = [&](const std::string& serial, size_t n) { PutText(w, serial, n); };
  if (sub == 2) {
    // The key is the low byte of the current sensor number and the index is ignored. This form has
    // a 12-byte serial, against 10 bytes in the other two.
    auto it = d->InstalledSensors.find(static_cast<uint8_t>(d->CurrentSensor & 0xFF));
    if (it == d->InstalledSensors.end()) return Refuse(outLen);
    w.u8(it->second.socket);
    serialBytes(it->second.serial, 12);
  } else if (!d->SupportedSensors.empty()) {
    // The index is a map key here, not a position. Without the range check, 256 would be cut to
    // key 0 and pick another sensor.
    if (index < 0 || index > 255) return Refuse(outLen);
    auto it = d->InstalledSensors.find(static_cast<uint8_t>(index));
    if (it == d->InstalledSensors.end()) return Refuse(outLen);
    w.u8(it->second.socket);
    serialBytes(it->second.serial, 10);
  } else {
    const StruSensor* s = SensorAt(d, index);
    if (!s) return Refuse(outLen);
    w.u8(s->Socket());
    serialBytes(s->SerialA, 10);
  }
  return Done(w, outLen);
}

// Builds one bit per enabled sensor at its socket number: sockets 1 and 3 give 0x0A. One byte is
// sent, which covers sockets 0 to 7.
int P424A(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  uint32_t bits = 0;
  // The remainder keeps the shift below 32, since shifting a 32-bit value by its full width or
  // more is undefined.
  for (const StruSensor& s : d->Sensors)
    if (s.Get(sensor::Enabled)) bits |= 1u << (s.Socket() % 32);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(bits));
  return Done(w, outLen);
}

// Five bytes: the socket, then the calibration gas before the measured gas.
int P425A(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  const StruSensor* s = SensorAt(d, index);
  if (!s) return Refuse(outLen);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(s->Socket());
  w.u16be(static_cast<uint16_t>(s->Get(sensor::CalGasIndex)));
  w.u16be(static_cast<uint16_t>(s->Get(sensor::MeasGasIndex)));
  return Done(w, outLen);
}

int P425B(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  const StruSensor* s = SensorAt(d, index);
  // The extra fields live in a table of fixed length, so a position that is valid in the sensor
  // list can still lie past its end. Both limits must hold before the index is used below.
  if (!s || index >= static_cast<int>(area::kSensorExtraCount)) return Refuse(outLen);
  const uint32_t k = static_cast<uint32_t>(index);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(s->Socket());
  for (Field f : {sensor_extra::AutoRangeStatus, sensor_extra::AutoRangeUnitId, sensor_extra::AutoRangeDf,
                  sensor_extra::AutoRangeDp})
    w.u8(static_cast<uint8_t>(d->Get(SensorExtraField(k, f))));
  // The threshold takes four bytes, high byte first, after the socket and the four single-byte
  // settings, which makes nine bytes in all.
  uint8_t threshold[4];
  WriteValueBytes(threshold, 4, d->Get(SensorExtraField(k, sensor_extra::AutoRangeThreshold)));
  w.bytes(threshold, 4);
  return Done(w, outLen);
}

// Like P425A, but a type byte stands before each gas index, which makes seven bytes.
int P427F(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  const StruSensor* s = SensorAt(d, index);
  if (!s) return Refuse(outLen);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(s->Socket());
  w.u8(static_cast<uint8_t>(s->Get(sensor::CalIgtType)));
  w.u16be(static_cast<uint16_t>(s->Get(sensor::CalGasIndex)));
  w.u8(static_cast<uint8_t>(s->Get(sensor::MeasIgtType)));
  w.u16be(static_cast<uint16_t>(s->Get(sensor::MeasGasIndex)));
  return Done(w, outLen);
}

int P4280(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int sub) {
  using namespace area;
  ByteWriter w(out, static_cast<size_t>(bufSize));
  auto put = [&](std::initializer_list<Field> fields) {
    for (Field f : fields) w.u8(static_cast<uint8_t>(d->Get(f)));
  };
  // The sub-number picks the layout: 0 and 1 send four bytes, 2 adds a fifth, and 3 sends nine.
  // The last is not an extension of the others, as the window moves from second to sixth place and
  // the warning timer from third to last. Other sub-numbers are refused.
  if (sub == 0 || sub == 1)
    put({WorkerDown, WorkerDownWindow, WorkerDownWarningTimer, WorkerDownSensitivity});
  else if (sub == 2)
    put({WorkerDown, WorkerDownWindow, WorkerDownWarningTimer, WorkerDownSensitivity, WorkerDownExtra});
  else if (sub == 3)
    put({WorkerDown, WorkerDownExtra1, WorkerDownExtra2, WorkerDownExtra3, WorkerDownExtra4, WorkerDownWindow,
         WorkerDownSensitivity, WorkerDownExtra, WorkerDownWarningTimer});
  else
    return Refuse(outLen);
  return Done(w, outLen);
}

int P4287(const CfgproContext& c, CModuleData* d, uint8_t* o, int* l, int b, int i, int s) {
  return TwoBytes<area::ConfidenceFlashStatus, area::ConfidenceFlashInterval>(c, d, o, l, b, i, s);
}

// Four 16-bit numbers, eight bytes in all: duty before period, recovery before searching.
int P4289(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  for (Field f : {area::GpsRecoveryDuty, area::GpsRecoveryPeriod, area::GpsSearchingDuty, area::GpsSearchingPeriod})
    w.u16be(static_cast<uint16_t>(d->Get(f)));
  return Done(w, outLen);
}

int P4291(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  // This setting is a member of the data object itself, not a field read through Get.
  w.u8(d->GlanceEnable);
  return Done(w, outLen);
}

int P4295(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  const uint32_t count = d->Get(area::SensorOrderCount);
  // The record holds 20 entries; a larger stored count is not a list.
  if (count > 20) return Refuse(outLen);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(count));
  // Entry i lies two bytes further on for each step, so entry 3 is read at offset 6 of the list.
  // The payload is 1 + 2 * count bytes, at most 41, and a count of 0 sends just the zero count.
  for (uint32_t i = 0; i < count; ++i) w.u16be(static_cast<uint16_t>(d->Get(Field{area::SensorOrder.offset + 2 * i, 2})));
  return Done(w, outLen);
}

int P603B(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  // The item's text is kept as the instrument sends it: narrow bytes, which
  // need not be terminated inside their 16.
  const std::string text = d->area.GetNarrow(Field{area::Item613AText.offset, 16});
  // The buffer starts as zeros and takes at most 15 bytes, so short text is padded: "ABC" is sent
  // as three letters and nine zeros. The payload is always the first 12 bytes.
  char printed[16] = {};
  std::memcpy(printed, text.data(), std::min<size_t>(text.size(), 15));
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.bytes(printed, 12);
  return Done(w, outLen);
}

// Fixed layout of 153 bytes: 23 bytes copied as stored, the key in 64, then two network names in
// 33 each. A smaller buffer is refused. The padding keeps the names at offsets 87 and 120 however
// short the texts are.
int P7460(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  const NetworkConfig& n = d->network;
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.bytes(n.Raw(Field{0, 23}));
  PutText(w, n.GetNarrow(net::SecurityKey), 64);
  PutText(w, n.GetNarrow(net::SsidAp), 33);
  PutText(w, n.GetNarrow(net::SsidAnchor), 33);
  return Done(w, outLen);
}

int P7462(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int index, int) {
  // The index is a message number here; checking it first also guarantees that it fits the byte
  // written below.
  if (index < 0 || static_cast<size_t>(index) >= kWifiMessageCount) return Refuse(outLen);
  ByteWriter w(out, static_cast<size_t>(bufSize));
  w.u8(static_cast<uint8_t>(index));
  // The message is kept as UTF-8 and sent as UTF-16 in a fixed-size place, so the payload length
  // does not depend on the text.
  w.fixedU16String(velmora::utf8ToUtf16(d->WifiMessages[index]), 64);
  return Done(w, outLen);
}

int P7464(const CfgproContext&, CModuleData* d, uint8_t* out, int* outLen, int bufSize, int, int) {
  ByteWriter w(out, static_cast<size_t>(bufSize));
  // The data block is copied as stored, and its flag byte follows it.
  w.bytes(d->area.Raw(area::Item7565Data));
  w.u8(static_cast<uint8_t>(d->Get(area::Item7565Flag)));
  return Done(w, outLen);
}

}  // namespace

// Joins each command code to the function that builds its payload. Simple fields use the
// templates, so the field and width named in the row define the message, while layouts that depend
// on the sub-number or on several fields have a function of their own. The key is the code without
// the sub-number, so one row must serve all forms of its command.
ItemTable<PayloadItemHandler> MakePayloadTable() {
  using namespace area;
  return ItemTable<PayloadItemHandler>{
      {0x2232, SensorField<sensor::UnitId, 1>},
      {0x223C, P223C},
      {0x2240, TwoBytes<AlarmType, AlarmSetting>},
      {0x2242, P2242},
      {0x2244, TwoBytes<HostId, SlaveId>},
      {0x2245, OneByte<LanguageIndex>},
      {0x2246, OneByte<LcdContrast>},
      {0x2248, OneByte<AverageType>},
      {0x224A, P224A},
      {0x224D, P224D},
      {0x224E, P224E},
      {0x2251, OneByte<PowerOnZero>},
      {0x2252, U16BE<Item215D>},
      {0x2253, OneByte<Item2142>},
      {0x2254, OneByte<SecureBeep>},
      {0x2262, P2262},
      {0x2263, TwoBytes<DatalogStartType, MemoryFullStop>},
      {0x2264, P2264},
      {0x226E, TwoBytes<Item216E, Item216EByte1>},
      {0x2268, P2268},
      {0x2270, OneByte<TempUnit>},
      {0x2271, OneByte<StartupMode>},
      {0x2272, OneByte<DatalogDataType>},
      {0x2273, P2273},
      {0x2275, OneByte<DateFormat>},
      {0x2276, OneByte<TimeFormat>},
      {0x2277, OneByte<Item2177>},
      {0x228B, P228B},
      {0x2291, OneByte<SecureOption>},
      {0x2292, OneByte<WirelessLinkType>},
      {0x2295, U16BE<Item2195>},
      {0x2297, P2297},
      {0x2299, OneByte<Item2199>},
      {0x229D, OneByte<Item219D>},
      {0x22A7, OneByte<Item21A2>},
      {0x22A8, P22A8},
      {0x2643, SensorField<sensor::BumpInterval, 2>},
      {0x2644, SensorField<sensor::CalInterval, 2>},
      {0x2646, P2646},
      {0x2701, OneByte<RadioRegionId>},
      {0x2707, P2707},
      {0x2709, U16BE<RadioPanId>},
      {0x270B, OneByte<RadioChannel>},
      {0x270D, U16BE<RadioInterval>},
      {0x270F, OneByte<RadioOffnetAlarm>},
      {0x2710, P2710},
      {0x2712, Empty},
      {0x2719, OneByte<RoamingStatus>},
      {0x405D, SensorField<sensor::BumpTolerance, 1>},
      {0x4083, P4083},
      {0x4097, P4097},
      {0x4243, P4243},
      {0x4246, P4246},
      {0x424A, P424A},
      {0x4254, SensorField<sensor::UserCalType, 1>},
      {0x425A, P425A},
      {0x425B, P425B},
      {0x4277, OneByte<LcdContrast>},
      {0x427F, P427F},
      {0x4280, P4280},
      {0x4281, OneByte<LcdFlipOption>},
      {0x4287, P4287},
      {0x4289, P4289},
      {0x4291, P4291},
      {0x4292, nullptr},
      {0x4293, OneByte<ToggleDisplay>},
      {0x4294, OneByte<TutorialStatus>},
      {0x4295, P4295},
      {0x4298, OneByte<RepeaterMode>},
      {0x5011, NothingToSend},
      {0x501B, OneByte<ActionBumpFailed>},
      {0x501D, OneByte<PrintReport>},
      {0x603B, P603B},
      {0x603D, U16BE<Item613C>},
      {0x6055, OneByte<UserRight>},
      {0x6057, U16BE<MenuAccess>},
      {0x605B, OneByte<Item615A>},
      {0x605D, U16BE<Password>},
      {0x6067, OneByte<RunningMode>},
      {0x606D, OneByte<TubeType>},
      {0x606F, OneByte<Item616E>},
      {0x6079, U16BE<AdvPassword>},
      {0x607B, OneByte<StelSampling>},
      {0x62D2, OneByte<Item61D2>},
      {0x62D3, OneByte<Item61D3>},
      {0x7460, P7460},
      {0x7462, P7462},
      {0x7464, P7464},
      {0x7468, Empty},
  };
}

}  // namespace cfgpro
