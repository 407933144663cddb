/*
 * Reads the installed sensors from the instrument, socket by socket, and either fills a data set
 * with them or compares them with the work data. The mask from 0x404A selects the sockets, and a
 * series of item requests then describes each sensor found. ReadSensorList collects the result
 * apart from the work data; ReadSensorListInto appends it to a target, and
 * ReadAndCompareSensorList only holds it against ctx.work.Sensors. Without a sensor branch in the
 * pages both end early with success.
 */
#include "cfgpro/sensor_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cfgpro/context.h"
#include "cfgpro/item_channel.h"
#include "corehelp/input_module_data.h"

namespace cfgpro {

namespace {

constexpr uint8_t kDfValues[] = {1, 10, 100};
constexpr size_t kNameMax = 49, kSerialMax = 15;

// Reply text cut at its first zero and to the field's room.
std::string ReplyText(const std::vector<uint8_t>& reply, size_t max) {
  const char* p = reinterpret_cast<const char*>(reply.data());
  return std::string(p, std::min(strnlen(p, reply.size()), max));
}

// The two low bits give a length of 1, 2, 4 or 8.
uint32_t DataLenOf(uint8_t bits) { return 1u << (bits & 3); }
bool DfOf(uint8_t format, uint32_t& df) {
  const uint8_t code = (format >> 2) & 7;
  if (code > 3) return false;
  // 1000 does not fit the byte table, so code 3 is handled apart; codes above 3 have been refused.
  df = code == 3 ? 1000 : kDfValues[code];
  return true;
}

// The code goes out with an empty high half; LinkChannel puts the revision in.
bool SendByte(ItemChannel& ch, uint16_t code, uint8_t b, std::vector<uint8_t>& reply) {
  const uint8_t payload[] = {b};
  return ch.Send(code, payload, reply);
}

}  // namespace

// Reads the four-byte layout, in which one byte holds three fields: 0x2A gives data length 4 from
// its low bits, df 100 from code 2 and decimal point 1 from the top bits. A reply of another size
// or a decimal point above 3 is rejected before s is changed.
int ReadSensorFormatShort(ItemChannel& ch, int socket, StruSensor& s) {
  std::vector<uint8_t> r;
  if (!SendByte(ch, 0x4042, static_cast<uint8_t>(socket), r)) return kResultNoAnswer;
  if (r.size() != 4) return kResultRejected;
  uint32_t df = 0;
  if (!DfOf(r[0], df) || (r[0] >> 5) > 3) return kResultRejected;
  s.Set(sensor::DataLen, DataLenOf(r[0]));
  s.Set(sensor::Df, df);
  s.Set(sensor::DecimalPoint, r[0] >> 5);
  s.Set(sensor::UnitId, r[1]);
  s.Set(sensor::LimitMask, static_cast<uint32_t>(r[2]) << 8 | r[3]);
  s.Recompute();
  return kResultOk;
}

// Reads the eight-byte layout, where the data length sits in the first byte and df and decimal
// point in the second. As in the short form, s stays untouched when the reply is rejected.
int ReadSensorFormatLong(ItemChannel& ch, int socket, StruSensor& s, bool is7hv) {
  std::vector<uint8_t> r;
  if (!SendByte(ch, 0x4042, static_cast<uint8_t>(socket), r)) return kResultNoAnswer;
  if (r.size() != 8) return kResultRejected;
  uint32_t df = 0;
  if (!DfOf(r[1], df) || (r[1] >> 5) > 3) return kResultRejected;
  s.Set(sensor::DataLen, DataLenOf(r[0]));
  s.Set(sensor::DataRange, r[1] >> 6);
  s.Set(sensor::Df, df);
  s.Set(sensor::DecimalPoint, r[1] >> 5);
  s.Set(sensor::ResInt, r[2]);
  s.Set(sensor::ResExp, r[3]);
  s.Set(sensor::UnitId, r[4]);
  s.Set(sensor::RawUnitId, r[5]);
  uint32_t mask = static_cast<uint32_t>(r[6]) << 8 | r[7];
  if (!is7hv) mask &= ~0x300u;  // lowlow and highhigh exist on that model only
  s.Set(sensor::LimitMask, mask);
  s.Recompute();
  return kResultOk;
}

int ReadSensorList(CfgproContext& ctx, ItemChannel& ch, SensorListRead& out) {
  out = {};
  std::vector<uint8_t> r;
  if (!ch.Send(0x404A, {}, r)) return kResultNoAnswer;
  if (r.size() < 3 || r[0] > 16) return kResultRejected;
  uint16_t installed = r[1], enabled = r[2];
  // Five bytes carry two-byte masks, high byte first, for up to 16 sockets: 0x01, 0x05 means that
  // sockets 0, 2 and 8 are installed. Replies of other accepted lengths have one byte per mask and
  // cover sockets 0 to 7.
  if (r.size() == 5) {
    installed = static_cast<uint16_t>(r[1] << 8 | r[2]);
    enabled = static_cast<uint16_t>(r[3] << 8 | r[4]);
  }
  const bool is7hv = InputModuleData_Is7HV(&ctx.record) != 0;
  for (int m = 0; m < 16; ++m) {
    if (!(installed >> m & 1)) continue;
    StruSensor s;
    s.Set(sensor::Installed, 1);
    const uint8_t socket = static_cast<uint8_t>(m);
    if (!SendByte(ch, 0x4040, socket, r)) return kResultNoAnswer;
    if (r.size() != 2) return kResultRejected;
    s.Set(sensor::IdHigh, r[0]);
    s.Set(sensor::IdLow, r[1]);
    if (!SendByte(ch, 0x4041, socket, r)) return kResultNoAnswer;
    if (r.empty()) return kResultRejected;
    s.NameA = ReplyText(r, kNameMax);
    if (!SendByte(ch, 0x4046, socket, r)) return kResultNoAnswer;
    if (r.empty()) return kResultRejected;
    s.SerialA = ReplyText(r, kSerialMax);

    const uint32_t formatWord = static_cast<uint32_t>(ctx.pages.commands.SensorDataFormatCmd);
    // The page set names the format command, and its high half decides the layout: 3 and 4 mean
    // the long one, other values the short one.
    if ((formatWord & 0xFFFF) != 0x4042) return kResultRejected;
    const uint8_t rev = static_cast<uint8_t>(formatWord >> 16);
    const uint8_t cached =
        ctx.revisions.Has(0x4042) ? ctx.revisions.Resolve(0x4042, [](uint16_t) { return uint8_t{255}; }) : 0;
    // The page's revision is stored only where the cache has no entry, or one of 0 or 255; an
    // entry with another value is kept. It must be in place before the format is read, since
    // LinkChannel takes the revision from the cache.
    if (cached == 0 || cached == 255) ctx.revisions.Store(0x4042, rev);
    const int fr = (rev == 3 || rev == 4) ? ReadSensorFormatLong(ch, m, s, is7hv) : ReadSensorFormatShort(ch, m, s);
    if (fr) return fr;
    s.Set(sensor::Enabled, enabled >> m & 1);
    s.Set(sensor::Socket, socket);

    const uint8_t calType[] = {socket, 0};
    // From here on a missing or short answer is tolerated: calibration type, extra record and
    // cross calibration then keep their initial state and the sensor is still listed.
    if (ch.Send(0x4054, calType, r) && !r.empty()) s.Set(sensor::FactoryCalType, r[0]);
    SensorExtraRecord e{};
    if (SendByte(ch, 0x405B, socket, r) && r.size() >= 9) {
      e[0] = r[1];
      e[1] = r[2];
      e[2] = r[3];
      e[3] = r[4];
      // High byte first on the wire, little-endian in the record.
      for (int i = 0; i < 4; ++i) e[4 + i] = r[8 - i];
    }
    const uint8_t id[] = {s.IdHigh(), s.IdLow()};
    if (ch.Send(0x2626, id, r) && r.size() >= 2) {
      auto cc = std::make_shared<CrossCalMessage>();
      cc->set_cross_gasnum(r[0]);
      cc->set_enable_crosscal(r[1] != 0);
      // Bounded by the announced count and by the complete groups of six bytes present: a count of
      // 5 in a reply of 14 bytes gives (14 - 2) / 6 = 2 entries.
      for (size_t k = 0; k < r[0] && k < (r.size() - 2) / 6; ++k) {
        const uint8_t* g = r.data() + 2 + 6 * k;
        auto* entry = cc->add_gas_crosscal();
        entry->set_gas_id(g[0]);
        entry->set_cfvalue(static_cast<uint32_t>(g[1]) << 24 | g[2] << 16 | g[3] << 8 | g[4]);
        entry->set_crosscal_time(g[5]);
      }
      s.CrossCal = std::move(cc);
    }
    // Taken before s is moved into the list, as its contents must not be relied on afterwards.
    const bool hasCf = s.Get(sensor::LimitMask) & 0x80;
    out.sensors.push_back(std::move(s));
    out.extras.push_back(e);
    if (hasCf) {
      CalRefInfo ref;
      // The reference is tied to the socket, not to the place in the list, so the reordering below
      // does not affect it.
      ref.Set(calref::Index, socket);
      out.calRefs.push_back(ref);
    }
  }
  if (InputModuleData_IsDunmere2(&ctx.record)) {
    // Category-10 sensors go last, each with its extra record.
    std::vector<size_t> order(out.sensors.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted instead of sensors, so the extras can follow in the same order. If the
    // second of three sensors has category 10, the order becomes 0, 2, 1. The test reads the
    // sensors through out, so they are moved only afterwards.
    std::stable_partition(order.begin(), order.end(), [&](size_t i) {
      return out.sensors[i].Category(ctx.sensors) != modkit::kSensorCategory10;
    });
    SensorListRead sorted;
    sorted.calRefs = std::move(out.calRefs);
    for (size_t i : order) {
      sorted.sensors.push_back(std::move(out.sensors[i]));
      sorted.extras.push_back(out.extras[i]);
    }
    out = std::move(sorted);
  }
  return kResultOk;
}

int ReadSensorListInto(CfgproContext& ctx, ItemChannel& ch, CModuleData& target) {
  // Cleared before anything is read, so a failed read leaves the target without its old sensors.
  target.ClearSensorsAndGas();
  if (ctx.pages.gasBranchItem >= 0) target.Gas.ReadItem(ch, 0x5010, 255);
  if (ctx.pages.sensorBranchItem < 0) return kResultOk;
  SensorListRead read;
  if (int rc = ReadSensorList(ctx, ch, read)) return rc;
  target.Sensors.insert(target.Sensors.end(), read.sensors.begin(), read.sensors.end());
  target.Gas.calRefs.insert(target.Gas.calRefs.end(), read.calRefs.begin(), read.calRefs.end());
  target.Gas.ReadIgtTypes(ch);
  target.Gas.ReadIgtTables(ch);
  // Extra records are filed by place in the list, not by socket, and those beyond
  // kSensorExtraCount are not stored.
  for (size_t i = 0; i < read.extras.size() && i < area::kSensorExtraCount; ++i)
    target.area.SetRaw({area::SensorExtraOffset(static_cast<uint32_t>(i)), area::kSensorExtraSize}, read.extras[i]);
  return kResultOk;
}

int ReadAndCompareSensorList(CfgproContext& ctx, ItemChannel& ch, bool compareSerial) {
  // Even a comparison refreshes the gas data in ctx.work, and its result is not checked.
  if (ctx.pages.gasBranchItem >= 0) ctx.work.Gas.ReadItem(ch, 0x5010, 255);
  if (ctx.pages.sensorBranchItem < 0) return kResultOk;
  SensorListRead read;
  if (int rc = ReadSensorList(ctx, ch, read)) return rc;
  const auto& work = ctx.work.Sensors;
  // The lists are compared place by place, so the same sensors in another order count as different
  // too.
  if (work.size() != read.sensors.size()) return kResultSensorsDiffer;
  const bool is3Vovi = InputModuleData_Is3GPID(&ctx.record) != 0;
  for (size_t i = 0; i < work.size(); ++i) {
    // Copies, because the serials may be replaced below and the work data must keep theirs.
    StruSensor mine = work[i];
    StruSensor theirs = read.sensors[i];
    if (compareSerial && ctx.sensorSerialText) {
      // The serial as the pages show it, model prefix included.
      mine.SerialA = ctx.sensorSerialText(work[i]);
      theirs.SerialA = ctx.sensorSerialText(read.sensors[i]);
    }
    if (!theirs.IsSameSensor(mine, compareSerial, is3Vovi)) return kResultSensorsDiffer;
  }
  return kResultOk;
}

int SetSensorUnits(CfgproContext& ctx, ItemChannel& ch) {
  std::vector<uint8_t> r;
  for (const StruSensor& s : ctx.work.Sensors) {
    const uint8_t payload[] = {s.Socket(), static_cast<uint8_t>(s.UnitId())};
    // The first missing answer stops the loop; sensors before it have their unit by then, later
    // ones are not reached.
    if (!ch.Send(0x2232, payload, r)) return kResultNoAnswer;
  }
  return kResultOk;
}

}  // namespace cfgpro
