// Who the instrument belongs to and how it is protected and networked: site
// and user ids, password, security level, user right, menu access, host and
// unit ids, communication and the radio module type.
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// Length of each id on the wire, in bytes.
constexpr size_t kIdChars = 8;
constexpr const char* kPasswordMask = "****";

// Takes 8 bytes of site id, one separator byte and 8 bytes of user id. The separator at index 8 is
// skipped without being checked, which is why the user id starts at 9.
bool IdsParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 17) return false;
  bool changed = StoreText(d.items, item::kSiteId, AnsiText(r.subspan(0, 8), kIdChars));
  changed |= StoreText(d.items, item::kUserId, AnsiText(r.subspan(9, 8), kIdChars));
  ReplyChanged(ctx, changed);
  return true;
}

bool IdsBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  // Zero-filled so that a short id is padded with NULs: "LAB" is sent as three letters and five
  // zeros. AnsiText stops at the first NUL when such an id comes back.
  uint8_t p[17] = {};
  const std::string site = AnsiBytes(d.items.GetText(item::kSiteId), kIdChars);
  // AnsiBytes caps each id at 8 bytes, which keeps the copies below inside their halves of the
  // 17-byte array.
  const std::string user = AnsiBytes(d.items.GetText(item::kUserId), kIdChars);
  std::copy(site.begin(), site.end(), p);
  p[8] = ',';
  std::copy(user.begin(), user.end(), p + 9);
  if (!buf.Put(0, p)) return false;
  buf.SetLength(17);
  return true;
}

bool IdsShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  const std::string site = Utf8(d.items.GetText(item::kSiteId)), user = Utf8(d.items.GetText(item::kUserId));
  ShowText(ctx, c[0], site);
  ShowText(ctx, c[1], user);
  ctx.fleetInfo.set_site_id(site);
  ctx.fleetInfo.set_user_id(user);
  return true;
}

// A missing or refused edit leaves its id as held. In message mode a refusal also ends the read,
// so the user id is not looked at after a bad site id.
bool IdsRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  const Field fields[2] = {item::kSiteId, item::kUserId};
  for (int k = 0; k < 2; ++k) {
    std::string text;
    switch (ReadCheckedText(ctx, c[k], text)) {
      case Typed::Missing: break;
      case Typed::Rejected:
        if (ctx.rangeReport == RangeReport::Message) return false;
        break;
      case Typed::Ok:
        ControlsChanged(ctx, StoreText(d.items, fields[k], velmora::cutToUnits(velmora::utf8ToUtf16(text), kIdChars + 1)));
        break;
    }
  }
  return true;
}

bool IdsSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 2, print.size() == 2);
  out += "\t" + labels[0] + ": " + Utf8(d.items.GetText(item::kSiteId)) + "\n";
  out += "\t" + labels[1] + ": " + Utf8(d.items.GetText(item::kUserId)) + "\n";
  return true;
}

bool PasswordShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const uint32_t v = d.items.Get(item::kPassword);
  // Padded to four digits, so 42 shows as 0042. PasswordRead recognises the mask by comparing with
  // this same constant.
  ShowText(ctx, c[0], IsAdministrator(ctx) ? Format("%04u", v) : std::string(kPasswordMask));
  ctx.fleetInfo.set_password(v);
  return true;
}

bool PasswordRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  // Below the administrator level the edit shows the mask, not the
  // password: reading the mask back would replace the password with 0.
  if (!IsAdministrator(ctx))
    if (auto text = ReadEditText(ctx, c[0]); text && *text == kPasswordMask) return true;
  int64_t v = 0;
  // The upper bound is what the two-byte field of the write item can carry. A missing control
  // counts as success and keeps the password.
  switch (ReadInteger(ctx, c[0], 0, 0xFFFF, v)) {
    case Typed::Rejected: return false;
    case Typed::Missing: return true;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kPassword, uint32_t(v))); return true;
  }
  return true;
}

// The summary is what Export to text file writes and what is printed:
// it leaves the program, so the password is masked for every level, the
// administrator's too (the edit still shows it to the administrator).
bool PasswordSummary(CfgbasicContext&, const CModuleData&, const ControlList&, std::string& out) {
  out += std::string("\t") + kPasswordMask + "\n";
  return true;
}

// The first byte is the level. The other three are kept raw in kSecurityExtra, and a difference in
// them alone also marks the record as changed.
bool SecurityParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 4) return false;
  bool changed = Store(d.items, item::kSecurityLevel, r[0]);
  // Fetched and compared before SetRaw overwrites the field; after it, the new bytes would be
  // compared with themselves and no change would be seen.
  const auto held = d.items.Raw(item::kSecurityExtra);
  changed |= !std::equal(r.begin() + 1, r.end(), held.begin());
  d.items.SetRaw(item::kSecurityExtra, r.subspan(1));
  ReplyChanged(ctx, changed);
  return true;
}

bool SecurityShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const uint32_t v = d.items.Get(item::kSecurityLevel);
  ShowRadio(ctx, c[0], int(v));
  ctx.fleetInfo.set_security_level(v);
  return true;
}

// User right in the three-choice layout (variant 2) and the two-choice one.
int RightIndex(uint32_t v, bool three) {
  // Values outside the known ones fall back to the first button. In the two-choice layout that
  // includes 129, which has no button there.
  if (three) return v == 129 ? 2 : v == 128 ? 1 : 0;
  return v == 128 ? 1 : 0;
}

// Makes the show handler for either layout. The layout affects only which button is checked; the
// fleet record receives the stored value itself.
std::function<bool(CfgbasicContext&, const CModuleData&, const ControlList&)> RightShow(bool three) {
  return [three](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    const uint32_t v = d.items.Get(item::kUserRight);
    ShowRadio(ctx, c[0], RightIndex(v, three));
    ctx.fleetInfo.set_user_right(int32_t(v));
    return true;
  };
}

std::function<bool(CfgbasicContext&, CModuleData&, const ControlList&)> RightRead(bool three) {
  return [three](CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    // The inverse of RightIndex: button 1 stores 128 and button 2 stores 129. In the two-choice
    // layout index 2 is turned away below, so 129 cannot be stored from that page.
    static constexpr uint8_t kRights[3] = {0, 128, 129};
    // No checked button, a button past the layout or no control at all
    // keep the right as it is.
    if (auto index = ReadRadio(ctx, c[0]); index && *index < (three ? 3 : 2))
      ControlsChanged(ctx, Store(d.items, item::kUserRight, kRights[*index]));
    return true;
  };
}

std::function<bool(CfgbasicContext&, const CModuleData&, const ControlList&, std::string&)> RightSummary(bool three) {
  return [three](CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
    const uint32_t v = d.items.Get(item::kUserRight);
    if (three) {
      // The three-choice summary prints "N/A" for an unknown right, whereas the page shows such a
      // value as the first button.
      auto labels = PrintLabels(ctx, print, 3, print.size() > 2);
      out += "\t" + (v == 0 ? labels[0] : v == 128 ? labels[1] : v == 129 ? labels[2] : std::string("N/A")) + "\n";
    } else {
      out += TwoChoice()(ctx, v, print);
    }
    return true;
  };
}

bool MenuShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 7)) return false;
  const uint32_t v = d.items.Get(item::kMenuAccess);
  // Bit k drives check box k: a value of 5 checks boxes 0 and 2.
  for (int k = 0; k < 7; ++k) ShowCheck(ctx, c[k], (v >> k) & 1);
  ctx.fleetInfo.set_menu_access(v);
  return true;
}

bool MenuRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 7)) return false;
  const uint32_t held = d.items.Get(item::kMenuAccess);
  uint32_t v = 0;
  for (int k = 0; k < 7; ++k) {
    auto on = ReadCheck(ctx, c[k]);
    // A missing check box keeps the held bit. Without this fallback a page lacking one box would
    // clear that menu's access.
    if (on ? *on : ((held >> k) & 1) != 0) v |= 1u << k;
  }
  ControlsChanged(ctx, Store(d.items, item::kMenuAccess, v));
  return true;
}

// Names the menus whose bits are set, taking label k for bit k. The labels are loaded only when
// the print list has exactly seven entries.
bool MenuSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  const uint32_t v = d.items.Get(item::kMenuAccess);
  auto labels = PrintLabels(ctx, print, 7, print.size() == 7);
  ListText list;
  for (int k = 0; k < 7; ++k)
    if ((v >> k) & 1) list.Add(labels[k]);
  out += "\t" + list.Text() + "\n";
  return true;
}

bool HostShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  const uint32_t host = d.items.Get(item::kHostId), unit = d.items.Get(item::kSlaveId);
  ShowText(ctx, c[0], Format("%u", host));
  ShowText(ctx, c[1], Format("%u", unit));
  ctx.fleetInfo.set_host_id(host);
  ctx.fleetInfo.set_slave_id(unit);
  return true;
}

// Each id must fit one byte, since the write item sends one byte for each. Outside message mode a
// refused host id does not stop the unit id from being read and stored, but the result is still
// false.
bool HostRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  bool ok = true;
  int64_t v = 0;
  switch (ReadInteger(ctx, c[0], 0, 0xFF, v)) {
    case Typed::Missing: break;
    case Typed::Rejected:
      if (ctx.rangeReport == RangeReport::Message) return false;
      ok = false;
      break;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kHostId, uint32_t(v))); break;
  }
  // Reusing v is harmless because ReadInteger assigns it only on Ok, and only that case uses it.
  switch (ReadInteger(ctx, c[1], 0, 0xFF, v)) {
    case Typed::Missing: break;
    case Typed::Rejected: return false;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kSlaveId, uint32_t(v))); break;
  }
  return ok;
}

bool HostSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 2, print.size() == 2);
  out += "\t" + labels[0] + ": " + Format("%u", d.items.Get(item::kHostId)) + "\n";
  out += "\t" + labels[1] + ": " + Format("%u", d.items.Get(item::kSlaveId)) + "\n";
  return true;
}

// Label 0 heads the line and labels 1 to 4 name the settings. The lists of four and five labels
// are both accepted; with four, the last setting has an empty text.
std::string CommSummaryText(const CfgbasicContext& ctx, uint32_t v, const ControlList& print) {
  std::vector<std::string> labels(5);
  if (print.size() >= 4)
    for (size_t k = 0; k < 4; ++k) labels[k] = PrintLabel(ctx, print, k);
  if (print.size() > 4) labels[4] = PrintLabel(ctx, print, 4);
  // Settings of 3 and above share label 4: a value of 7 is capped to 3 and picks labels[1 + 3].
  return "\t" + labels[0] + ": " + labels[1 + std::min<uint32_t>(v, 3)] + "\n";
}

bool RadioShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  // Values above 32 are treated as 32, both on the page and in the fleet record.
  const int index = int(std::min<uint32_t>(d.items.Get(item::kRadioType), 32));
  // The third-generation PID instruments show this choice in a combo box, the others in a radio
  // group, so the index has to go through the matching call.
  if (ctx.Is3GPID())
    ShowCombo(ctx, c[0], index);
  else
    ShowRadio(ctx, c[0], index);
  ctx.fleetInfo.set_radio_type(index);
  return true;
}

// Types 0 to 17 have a text each, and everything from 18 up shares the last one. That last text is
// "N/A" without a nineteenth label; with fewer than 18 labels the first texts stay empty.
bool RadioSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  std::vector<std::string> texts(19);
  if (print.size() > 17)
    for (size_t k = 0; k < 18; ++k) texts[k] = PrintLabel(ctx, print, k);
  texts[18] = print.size() > 18 ? PrintLabel(ctx, print, 18) : "N/A";
  out += "\t" + texts[std::min<uint32_t>(d.items.Get(item::kRadioType), 18)] + "\n";
  return true;
}

}  // namespace

// Ties each item code to its handlers. Where a reply and a write item cover the same fields, their
// widths and byte order must agree, or a value read from the instrument would be sent back
// changed.
void RegisterIdentityItems(ItemTables& t) {
  t.AddReply(0x2146, {IdsParse, IdsShow, IdsSummary});
  t.AddWrite(0x224D, {IdsRead, IdsBuild});
  t.AddReply(0x615C, {ParseBig(Slot{item::kPassword}, 2), PasswordShow, PasswordSummary});
  // The width of 2 goes with the 0xFFFF limit in PasswordRead; change them together.
  t.AddWrite(0x605D, {PasswordRead, BuildBig(Slot{item::kPassword}, 2)});
  t.AddReply(0x215A, {SecurityParse, SecurityShow,
                      [](CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
                        out += Choices(3)(ctx, d.items.Get(item::kSecurityLevel), print);
                        return true;
                      }});
  t.AddReply(0x6154, {ParseBig(Slot{item::kUserRight}, 1), RightShow(false), RightSummary(false)});
  // The three-choice layout of the same item. It has no parser of its own, because the layouts
  // differ in how the byte is shown and chosen, not in how it is sent.
  t.AddReply(0x6154, {nullptr, RightShow(true), RightSummary(true)}, true);
  t.AddWrite(0x6055, {RightRead(false), BuildBig(Slot{item::kUserRight}, 1)});
  t.AddWrite(0x6055, {RightRead(true), nullptr}, true);
  t.AddReply(0x6156, {ParseBig(Slot{item::kMenuAccess}, 2), MenuShow, MenuSummary});
  t.AddWrite(0x6057, {MenuRead, BuildBig(Slot{item::kMenuAccess}, 2)});
  // Two bytes, host id first and unit id second; the build handler below writes them in the same
  // order.
  t.AddReply(0x2154, {[](CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
                        if (r.size() != 2) return false;
                        bool changed = Store(d.items, item::kHostId, r[0]);
                        changed |= Store(d.items, item::kSlaveId, r[1]);
                        ReplyChanged(ctx, changed);
                        return true;
                      },
                      HostShow, HostSummary});
  t.AddWrite(0x2244, {HostRead, [](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
                        const uint8_t p[2] = {uint8_t(d.items.Get(item::kHostId)), uint8_t(d.items.Get(item::kSlaveId))};
                        if (!buf.Put(0, p)) return false;
                        buf.SetLength(2);
                        return true;
                      }});
  AddRadioByte(t, 0x2177, 0x2277, {item::kCommSetting},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_comm_setting(v); }, CommSummaryText);
  t.AddReply(0x2179, {ParseBig(Slot{item::kRadioType}, 1), RadioShow, RadioSummary});
}

}  // namespace cfgbasic::items
