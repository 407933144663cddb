// Table 4, wireless and network items: the mesh radio, the power switches
// of the radio modules, positioning timing, the server address and the
// Wi-Fi record. Also the key text of the Wi-Fi record.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cfgpro/network_key.h"
#include "cfgpro/reply_table.h"
#include "platform/text.h"
#include "reply_store.h"

namespace cfgpro {

namespace {

using namespace reply;

// Registers fixed-width numbers under several codes: the first Bytes_ bytes are read high byte
// first and any further bytes are ignored. With Bytes_ 2, a payload of 01 02 stores 258; a shorter
// payload returns 0 and leaves the record alone.
template <const Field& F, int Bytes_>
int AtLeast(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < Bytes_) return 0;
  StoreReplied(ctx, d, F, BigEndian(p, Bytes_));
  return 1;
}

// Returns 1 without looking at the payload or the record, so even an empty reply counts as
// handled.
int Accept(CfgproContext&, const uint8_t*, int, CModuleData*, int, int) { return 1; }

// Unlike AtLeast, this takes exactly one byte; a longer payload is refused too.
int R2192(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 1) return 0;
  StoreReplied(ctx, d, area::WirelessLinkType, p[0]);
  return 1;
}

int R21A8(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 41) return 0;
  StoreReplied(ctx, d, area::ServerField0, BigEndian(p, 2));
  d->area.SetRaw(area::ServerIp, Bytes(p + 2, 4));
  StoreReplied(ctx, d, area::ServerPort, BigEndian(p + 6, 2));
  StoreReplied(ctx, d, area::ServerField8, p[8]);
  // Each text has a fixed 16-byte slot, however short it is, so the second starts at 25 and ends
  // at 41, the minimum length checked above.
  StoreWideText(ctx, d, area::ServerText1, TextAt(p + 9, 16));
  StoreWideText(ctx, d, area::ServerText2, TextAt(p + 25, 16));
  return 1;
}

// The index chooses the module only when sub is 2; for other values it is ignored and the byte
// goes to RadioPowerStatus. An unlisted index returns 0 before anything is stored.
int R2806(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int sub) {
  if ((!p && len > 0) || !d || len < 1) return 0;
  Field power = area::RadioPowerStatus;
  if (sub == 2) {
    switch (index) {
      case 1: power = area::RadioPowerStatus; break;
      case 11: power = area::WifiPowerStatus; break;
      case 12: power = area::BlePowerStatus; break;
      case 13: power = area::GpsPowerStatus; break;
      case 14: power = area::FreewavePowerStatus; break;
      case 15: power = area::GprsPowerStatus; break;
      case 16: power = area::NbiotPowerStatus; break;
      default: return 0;
    }
  }
  StoreReplied(ctx, d, power, p[0]);
  return 1;
}

int R2817(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  // Tested apart from the payload, because the failure path below writes to the record and needs
  // d.
  if (!d) return 0;
  if ((!p && len > 0) || len < 17) {
    // The mask of a half-read configuration must not look valid.
    d->Set(area::ChannelMask, 0);
    return 0;
  }
  d->Set(area::ConfigAvailable, p[0]);
  d->Set(area::WirelessRadioType, p[1]);
  d->Set(area::ChannelMask, BigEndian(p + 2, 4));
  d->area.SetRaw(area::RegionName, Bytes(p + 6, 10));
  d->Set(area::DefaultChannel, p[16]);
  // Raised on every complete reply, with no comparison against the earlier values.
  ctx.item2150Flag = true;
  return 1;
}

int R4189(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 8) return 0;
  // The order of this list is the payload order: entry i is read from bytes 2*i and 2*i+1.
  const Field f[] = {area::GpsRecoveryDuty, area::GpsRecoveryPeriod, area::GpsSearchingDuty,
                     area::GpsSearchingPeriod};
  for (int i = 0; i < 4; ++i) StoreReplied(ctx, d, f[i], BigEndian(p + 2 * i, 2));
  return 1;
}

int R4198(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 1) return 0;
  StoreReplied(ctx, d, area::RepeaterMode, p[0]);
  return 1;
}

int R7561(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < static_cast<int>(kNetworkConfigSize)) return 0;
  NetworkConfig n;
  // Everything up to the key as received; the key bytes too, since in mode 1
  // they are binary and may hold zeros. The two names are texts.
  n.CopyFrom(Bytes(p, 23), 0);
  const uint8_t mode = p[net::SecurityMode.offset];
  if (mode == 1)
    n.SetRaw(net::SecurityKey, Bytes(p + net::SecurityKey.offset, 64));
  else
    n.SetNarrow(net::SecurityKey, TextAt(p + net::SecurityKey.offset, 64));
  n.SetNarrow(net::SsidAp, TextAt(p + net::SsidAp.offset, 33));
  n.SetNarrow(net::SsidAnchor, TextAt(p + net::SsidAnchor.offset, 33));
  // The reply is assembled in a local record first, so one comparison covers all its fields; it
  // has to come before the assignment.
  if (!(n == d->network)) ctx.item2150Flag = true;
  d->network = n;
  return 1;
}

int R7565(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 9) return 0;
  StoreRaw(ctx, d, Field{area::Item7565Data.offset, 9}, Bytes(p, 9));
  return 1;
}

}  // namespace

// Mode 1 keys come out as lowercase hex, two digits per byte; in other modes the stored text is
// converted from the system code page. May write Byte22 into n, so callers should not expect it
// unchanged.
std::string FormatKeyText(NetworkConfig& n) {
  if (n.Get(net::SecurityMode) != 1) return velmora::fromAnsi(n.GetNarrow(net::SecurityKey));
  const auto key = n.Raw(net::SecurityKey);
  // With no length recorded, it is inferred: any nonzero byte at positions 5 to 12 means 13,
  // otherwise 5. Key bytes 01 02 03 04 05 followed by zeros give 5 and the text "0102030405".
  if (n.Get(net::Byte22) == 0) {
    const bool longKey = std::any_of(key.begin() + 5, key.begin() + 13, [](uint8_t b) { return b != 0; });
    n.Set(net::Byte22, longKey ? 13 : 5);
  }
  // Byte22 may hold more than the key field does, so the loop is bounded by both.
  const size_t count = std::min<size_t>(n.Get(net::Byte22), key.size());
  std::string out;
  char hex[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", key[i]);
    out += hex;
  }
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The security mode must already be set in n, since it decides how the text is read. A false
// result does not mean n is untouched.
bool SetKeyFromText(NetworkConfig& n, std::string_view text) {
  const uint32_t mode = n.Get(net::SecurityMode);
  if (mode == 1) {
    // Ten or 26 hex digits make the 5 or 13 key bytes that FormatKeyText can infer.
    if (text.size() != 10 && text.size() != 26) return false;
    n.Set(net::Byte22, 0);
    auto key = n.Raw(net::SecurityKey);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) return false;
      key[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
      // The count grows with each byte written, so a bad digit leaves it at the bytes converted so
      // far: "0a1b2cxx00" stops with Byte22 at 3.
      n.Set(net::Byte22, static_cast<uint32_t>(i / 2 + 1));
    }
    return true;
  }
  const std::string ansi = velmora::toAnsi(text);
  // The field keeps 64 bytes with no room for a terminator to spare.
  const size_t kept = std::min<size_t>(ansi.size(), 64);
  n.Set(net::Byte22, static_cast<uint32_t>(kept));
  n.SetRaw(net::SecurityKey, Bytes(reinterpret_cast<const uint8_t*>(ansi.data()), kept));
  // Judged after storing, and on the converted bytes, not the characters passed in. Mode 0 accepts
  // any length, even empty; other modes need at least 8.
  return !(mode != 0 && ansi.size() < 8);
}

void AddNetworkReplies(ItemTable<ReplyItemHandler>& t) {
  using namespace area;
  t.Add(0x2192, R2192);
  t.Add(0x21A8, R21A8);
  t.Add(0x2800, AtLeast<RadioRegionId, 1>);
  t.Add(0x2806, R2806);
  t.Add(0x2808, AtLeast<RadioPanId, 2>);
  t.Add(0x280A, AtLeast<RadioChannel, 1>);
  t.Add(0x280C, AtLeast<RadioInterval, 2>);
  t.Add(0x280E, AtLeast<RadioOffnetAlarm, 1>);
  t.Add(0x2817, R2817);
  t.Add(0x2818, AtLeast<RoamingStatus, 1>);
  t.Add(0x4189, R4189);
  t.Add(0x4198, R4198);
  t.Add(0x7561, R7561);
  t.Add(0x7563, Accept);
  t.Add(0x7565, R7565);
}

// Each call builds a new table from the three groups; a handler is found only if one of these
// functions adds its code.
ItemTable<ReplyItemHandler> MakeReplyTable() {
  ItemTable<ReplyItemHandler> t;
  AddInstrumentReplies(t);
  AddSensorReplies(t);
  AddNetworkReplies(t);
  return t;
}

}  // namespace cfgpro
