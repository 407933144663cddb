/*
 * Turns a page description, XML held in a package entry, into a page tree, registered controls and
 * device commands. LoadPageDescription picks text section, package and entry for the device and
 * hands the bytes to LoadPageDescriptionXml, which resets the page set and runs a Walker over the
 * content element. The walker recurses through sub elements, filters them by firmware, model and
 * sub-modules, and shifts ids by a base so that one repeated sub yields several pages. Ids met on
 * the way collect in pendingTextIds, from which ApplyPageTexts finally applies the language texts.
 */
#include "cfgpro/page_loader.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "corehelp/tpf.h"
#include "platform/text.h"

namespace cfgpro {

using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using tinyxml2::XMLElement;

namespace {

// A text cut to a buffer of units UTF-16 units. No character takes more
// UTF-16 units than UTF-8 bytes: a text of no more bytes than that fits as
// it is, without being decoded.
std::string CutUnits(std::string_view s, size_t units) {
  return s.size() <= units ? std::string(s) : velmora::cutToUtf16Units(s, units + 1);
}

// The attributes the page description knows, by name in byte order.
enum class At : uint8_t {
  DeviceList, OffsetY, ble, bottom, cloneid, cmd, comment, ctrls, defval, enable, extra, freewave, fw, fwhigh,
  fwlow, gas, gprs, gps, groupflag, icon, id, id4max, id4min, ipaddress, isint, items, left, len, mask, max, min,
  name, nbiot, password, pump, pwmask, repeat, right, sensor, siteid, special, style, systemoption, templ, top,
  userid, visible, wifi, wireless, Count
};
constexpr std::string_view kAttrNames[] = {
    "DeviceList", "OffsetY", "ble", "bottom", "cloneid", "cmd", "comment", "ctrls", "defval", "enable", "extra",
    "freewave", "fw", "fwhigh", "fwlow", "gas", "gprs", "gps", "groupflag", "icon", "id", "id4max", "id4min",
    "ipaddress", "isint", "items", "left", "len", "mask", "max", "min", "name", "nbiot", "password", "pump",
    "pwmask", "repeat", "right", "sensor", "siteid", "special", "style", "systemoption", "template", "top",
    "userid", "visible", "wifi", "wireless"};
static_assert(std::size(kAttrNames) == static_cast<size_t>(At::Count));
// The strict comparison rejects a name listed twice as well as a wrong order; either would mislead
// the binary search.
constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kAttrNames); ++i)
    if (!(kAttrNames[i - 1] < kAttrNames[i])) return false;
  return true;
}
static_assert(Sorted(), "kAttrNames is searched by halves");

// The attributes of one element, gathered once into the slot of each known
// name: a control asks for some thirty of them, each then an index.
class Attrs {
public:
  explicit Attrs(const XMLElement* e) {
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      const std::string_view name(a->Name());
      const auto* at = std::lower_bound(std::begin(kAttrNames), std::end(kAttrNames), name);
      if (at == std::end(kAttrNames) || *at != name) continue;
      const size_t slot = static_cast<size_t>(at - std::begin(kAttrNames));
      // The first of a repeated name counts.
      if (present_ >> slot & 1) continue;
      present_ |= uint64_t{1} << slot;
      values_[slot] = std::string_view(a->Value());
    }
  }
  std::optional<std::string_view> Get(At name) const {
    const size_t slot = static_cast<size_t>(name);
    if (!(present_ >> slot & 1)) return std::nullopt;
    return values_[slot];
  }
  bool Has(At name) const { return present_ >> static_cast<size_t>(name) & 1; }

private:
  static_assert(static_cast<size_t>(At::Count) <= 64);
  // Bit n tells that slot n is filled, which keeps an empty attribute apart from an absent one.
  // The values are views into the XML document and must not outlive it.
  uint64_t present_ = 0;
  std::array<std::string_view, static_cast<size_t>(At::Count)> values_;
};

std::optional<std::string_view> Attr(const Attrs& e, At name) { return e.Get(name); }

int IntAttr(const Attrs& e, At name, int def = 0) {
  auto v = Attr(e, name);
  return v ? ParseDecimal(*v) : def;
}

uint32_t HexAttr(const Attrs& e, At name) {
  auto v = Attr(e, name);
  if (!v) return 0;
  // At most nine characters are read. With nine hex digits the cast drops the highest: "123456789"
  // gives 0x23456789. Text that is no hex number gives 0.
  std::string s(v->substr(0, 9));
  return static_cast<uint32_t>(std::strtoull(s.c_str(), nullptr, 16));
}

double DoubleAttr(const Attrs& e, At name) {
  auto v = Attr(e, name);
  return v ? std::strtod(std::string(*v).c_str(), nullptr) : 0.0;
}

// "a,b" of the repeat attribute; count 1 and step 100 when absent.
void Repeat(const Attrs& e, int& count, int& step) {
  count = 1;
  step = 100;
  auto v = Attr(e, At::repeat);
  if (!v) return;
  const size_t comma = v->find(',');
  count = ParseDecimal(v->substr(0, comma));
  if (comma != std::string_view::npos) step = ParseDecimal(v->substr(comma + 1));
  // A count of zero or less makes the element produce nothing; kMaxRepeat bounds what a single
  // element can multiply into.
  if (count < 0) count = 0;
  if (count > kMaxRepeat) count = kMaxRepeat;
}

// Every "%d" becomes the repetition number, as text: the description's own
// "%" signs never reach a format.
std::string ReplaceNumber(std::string_view text, int number) {
  std::string out;
  const std::string n = std::to_string(number);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
      out += n;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// All or nothing: "1aF0" gives the bytes 1A F0, while an odd length or one wrong character leaves
// out empty, even if earlier bytes were decoded.
bool DecodeExtra(std::string_view hex, std::vector<uint8_t>& out) {
  out.clear();
  if (hex.size() % 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

bool HasSubModule(const InputModuleData* r, int kind) {
  if (!r || !r->subModules) return false;
  // Looks at no more than 32 entries, whatever count the record states.
  for (int i = 0; i < r->subModuleCount && i < 32; ++i)
    if (r->subModules[i].kind == kind) return true;
  return false;
}

// The sum of two ints cannot overflow in long long; FitsInt then tells whether it may be narrowed
// back to an id.
long long Add(long long a, long long b) { return a + b; }
bool FitsInt(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// Stops at the first zero or at n, so a field filled to its last character needs no terminator.
std::string Wide(const char16_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return velmora::utf16ToUtf8(std::u16string_view(p, len));
}

// Makes one pass over the description, in document order. The text section is looked up once,
// since it stays the same for the whole pass; it is null without a language, and then both Lang
// overloads give no value. The page set and the environment are held by reference and have to
// outlive the walker.
class Walker {
public:
  Walker(PageSet& pages, const PageEnv& env)
      : p_(pages), env_(env), view_(pages.controls.view()),
        section_(env.lang ? env.lang->FindSection(pages.textSection) : nullptr) {}

  // base is the id offset of the enclosing repetition, 0 outside one, and step is the distance
  // between repetitions, which the commands receive. Elements other than sensor_data_format and
  // sub are skipped when they have no id.
  void Walk(const XMLElement* node, int parentItem, int base, int step) {
    for (const XMLElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string_view name = e->Name();
      const Attrs a(e);
      if (name == "sensor_data_format") {
        SensorDataFormat(a);
      } else if (name == "sub") {
        if (Accepted(a)) Sub(e, a, parentItem, base, step);
      } else if (!a.Has(At::id)) {
        continue;
      } else if (name == "get" || name == "set" || name == "print") {
        Command(a, name, base, step);
      } else if (name == "label") {
        auto ctrls = Attr(a, At::ctrls);
        // The id was tested above, so the optional holds a value. A label keeps its plain id: base
        // is not added to it or to its list.
        const int id = ParseDecimal(Attr(a, At::id)->substr(0, 9));
        p_.controls.AddLabel(id, ctrls ? ctrls->substr(0, 1023) : std::string_view());
      } else {
        Control(a, name, base);
      }
    }
  }

private:
  uint32_t Firmware() const { return env_.record ? env_.record->firmwareNumber : 0; }

  // Both firmware limits are inclusive, and without a record the firmware counts as 0. If several
  // elements match, the last one sets the command.
  void SensorDataFormat(const Attrs& a) {
    const long long fw = Firmware();
    if (a.Has(At::fwlow) && fw < IntAttr(a, At::fwlow)) return;
    if (a.Has(At::fwhigh) && fw > IntAttr(a, At::fwhigh)) return;
    p_.commands.SensorDataFormatCmd = static_cast<int>(HexAttr(a, At::cmd));
  }

  // Decides whether a sub element applies to this device. An exact fw match or mismatch settles it
  // alone; otherwise each condition present has to hold. Without a record, conditions on options
  // and sub-modules fail, except that special compares with 0.
  bool Accepted(const Attrs& a) const {
    const long long fw = Firmware();
    const InputModuleData* r = env_.record;
    if (a.Has(At::fw)) return fw == IntAttr(a, At::fw);
    bool ok = true;
    if (a.Has(At::fwlow) && fw < IntAttr(a, At::fwlow)) ok = false;
    if (a.Has(At::fwhigh) && fw > IntAttr(a, At::fwhigh)) ok = false;
    if (auto list = Attr(a, At::DeviceList)) {
      bool found = false;
      std::string_view s = list->substr(0, 1023);
      size_t start = 0;
      while (start <= s.size()) {
        size_t comma = s.find(',', start);
        std::string_view tok = s.substr(start, comma == std::string_view::npos ? s.npos : comma - start);
        if (!tok.empty()) {
          // The first two hex digits are the high byte and the next two the low byte: "0520" gives
          // 0x05 and 0x20, which matches model word 0x0520. Empty tokens between commas are passed
          // over.
          const std::string t(tok.substr(0, 4));
          unsigned hi = 0, lo = 0;
          const unsigned v = static_cast<unsigned>(std::strtoul(t.substr(0, 2).c_str(), nullptr, 16));
          hi = v;
          if (t.size() > 2) lo = static_cast<unsigned>(std::strtoul(t.substr(2).c_str(), nullptr, 16));
          if (((hi & 0xFF) << 8 | (lo & 0xFF)) == p_.modelWord) found = true;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      if (!found) ok = false;
    }
    if (a.Has(At::special) && (static_cast<uint32_t>(IntAttr(a, At::special)) & 0xFF) != (r ? r->optionBit6 : 0))
      ok = false;
    if (a.Has(At::systemoption)) {
      const int n = IntAttr(a, At::systemoption);
      // The unsigned remainder keeps the shift within 0 to 31: 33 tests bit 1.
      const uint32_t bit = static_cast<uint32_t>(n) % 32;
      if (!r || !(r->optionWord >> bit & 1)) ok = false;
    }
    // With systemoption 1 the bit tested just above takes the place of the sub-module check.
    if (a.Has(At::wireless) && !(a.Has(At::systemoption) && IntAttr(a, At::systemoption) == 1) &&
        !HasSubModule(r, 1))
      ok = false;
    // Only the presence of these attributes counts; their values are not read, so gps="0" asks for
    // the sub-module just as gps="1" does.
    const std::pair<At, int> kinds[] = {{At::gps, 13},      {At::wifi, 11}, {At::ble, 12},
                                        {At::gprs, 15},     {At::freewave, 14}, {At::nbiot, 16}};
    for (const auto& [attr, kind] : kinds)
      if (a.Has(attr) && !HasSubModule(r, kind)) ok = false;
    return ok;
  }

  // Creates one tree page per repetition and walks the children for each. With id 1000 and repeat
  // "3,200" the pages get keys 1000, 1200 and 1400, and the children get bases 0, 200 and 400.
  // Inside a sub that is already shifted, the outer base is used and this element's own step does
  // not move the ids.
  void Sub(const XMLElement* e, const Attrs& a, int parentItem, int base, int step) {
    int count, subStep;
    Repeat(a, count, subStep);
    const std::string title = CutUnits(Attr(a, At::name).value_or(""), 49);
    const int icon = IntAttr(a, At::icon);
    const int id = IntAttr(a, At::id);
    std::string titleTemplate = title;
    if (auto t = Lang(id, 50)) titleTemplate = *t;
    std::optional<std::string> comment;
    if (auto c = Attr(a, At::comment)) comment = CutUnits(*c, 1023);
    // The language's comment, under "1200_c" for id 1200, replaces the one in the description, but
    // is not looked up where the description has none.
    if (comment) {
      if (auto t = Lang(std::to_string(id) + "_c", 1024)) comment = *t;
    }
    // A repeated title already has its number filled in below; ApplyPageTexts would overwrite it
    // with the raw text, so only a single page is queued.
    if (count == 1) p_.pendingTextIds.push_back(id);
    for (int r = 0; r < count; ++r) {
      if (p_.tree.nodes.size() >= kMaxPages) return;
      const long long keyL = Add(id, base > 0 ? base : static_cast<long long>(r) * subStep);
      if (!FitsInt(keyL)) return;
      const int key = static_cast<int>(keyL);
      p_.controlTexts[key] = ReplaceNumber(titleTemplate, r + 1);
      if (comment) {
        std::string text = ReplaceNumber(*comment, r + 1);
        // A backslash in the description stands for a line break in the comment.
        for (char& c : text)
          if (c == '\\') c = '\n';
        p_.controls.AddComment(key, std::move(text));
        // Control reads this offset to place the page's controls, so it is stored before the
        // children are walked.
        if (a.Has(At::OffsetY)) p_.controls.pageOffsets[key] = IntAttr(a, At::OffsetY);
      }
      const int item = p_.tree.Insert(parentItem, p_.controlTexts[key], icon, icon + 1, key);
      p_.tree.nodes[item].expanded = true;
      // The branch items point at the first repetition only.
      if (r == 0) {
        if (IntAttr(a, At::sensor) > 0) p_.sensorBranchItem = item;
        if (IntAttr(a, At::gas) > 0) p_.gasBranchItem = item;
        if (IntAttr(a, At::wireless) > 0) p_.wirelessBranchItem = item;
      }
      p_.controls.treeItems[key] = item;
      if (a.Has(At::pump)) {
        const int havePump = env_.record ? InputModuleData_HavePump(env_.record) : 0;
        // ShowPage and the handling of set commands consult this entry. The set commands are read
        // during the walk below, so the entry has to exist first.
        p_.controls.systemOptions[key] = havePump != (IntAttr(a, At::pump) & 0xFF) ? kPageDisabled : kNoRestriction;
      }
      const long long childBaseL = base != 0 ? base : static_cast<long long>(r) * subStep;
      if (!FitsInt(childBaseL)) return;
      // The outermost step wins: a nested sub uses its own only when none was passed down.
      Walk(e, item, static_cast<int>(childBaseL), step > 0 ? step : subStep);
    }
  }

  // Passes a get, set or print element on to the command manager. If the extra bytes do not
  // decode, the command is still added, without them.
  void Command(const Attrs& a, std::string_view name, int base, int step) {
    const int id = IntAttr(a, At::id);
    const int cmd = static_cast<int>(HexAttr(a, At::cmd));
    std::vector<uint8_t> extra;
    if (auto x = Attr(a, At::extra)) DecodeExtra(x->substr(0, 1023), extra);
    auto ctrls = Attr(a, At::ctrls);
    const std::string_view list = ctrls ? ctrls->substr(0, 1023) : std::string_view();
    if (name != "get" && a.Has(At::pwmask)) {
      const unsigned mask = static_cast<unsigned>(IntAttr(a, At::pwmask)) & 0xFF;
      const unsigned user = env_.record ? env_.record->accessMask : 0;
      // The user needs each bit of the mask: with mask 6 and access 2, 2 & 6 gives 2 and the
      // command is dropped. Get commands skip this test, so values can still be read.
      if ((user & mask) != mask) return;
    }
    if (name == "get") {
      p_.commands.AddGetCommand(id, cmd, list, extra, base, step);
    } else if (name == "set") {
      auto opt = p_.controls.systemOptions.find(id);
      if (opt != p_.controls.systemOptions.end() && opt->second != 0) return;
      p_.commands.AddSetCommand(id, cmd, list, extra, base, step);
    } else {
      // A null list tells an absent ctrls attribute apart from an empty one.
      p_.commands.AddPrintCommand(id, cmd, ctrls ? &list : nullptr, extra, base, step);
    }
  }

  std::optional<std::string> Lang(const std::string& key, size_t size) const {
    return LangTexts::Get(section_, key, size);
  }
  std::optional<std::string> Lang(int key, size_t size) const { return LangTexts::Get(section_, key, size); }

  // Builds the description and the range rule of one control and creates it, or several copies of
  // it. An unknown element name, an empty caption or a missing edge of the rectangle makes the
  // element be ignored without an error.
  void Control(const Attrs& a, std::string_view name, int base) {
    static constexpr std::pair<std::string_view, CtrlKind> kinds[] = {
        {"button", CtrlKind::Button},   {"checkbox", CtrlKind::Check},     {"combo", CtrlKind::Combo},
        {"checkcombo", CtrlKind::CheckCombo}, {"datetime", CtrlKind::DateTime}, {"edit", CtrlKind::Edit},
        {"groupbox", CtrlKind::GroupBox}, {"radiobox", CtrlKind::Radio},  {"spinedit", CtrlKind::SpinEdit},
        {"text", CtrlKind::Text},       {"static", CtrlKind::Static},      {"gridctrl", CtrlKind::Grid},
        {"listbox", CtrlKind::GlanceList}};
    const CtrlKind* kind = nullptr;
    for (const auto& [n, k] : kinds)
      if (name == n) kind = &k;
    if (!kind) return;
    auto caption = Attr(a, At::name);
    if (!caption || caption->empty() || !a.Has(At::left) || !a.Has(At::top) || !a.Has(At::right) ||
        !a.Has(At::bottom))
      return;
    const int rawId = IntAttr(a, At::id);
    const long long idL = Add(rawId, base);
    if (!FitsInt(idL)) return;
    int id = static_cast<int>(idL);

    CtrlDesc d;
    d.kind = *kind;
    d.caption = CutUnits(*caption, 255);
    // Looked up by the unshifted id, so the copies of a control on repeated pages share one text.
    // ApplyPageTexts later tries the shifted id and may replace it.
    if (auto t = Lang(rawId, 256)) d.caption = *t;
    p_.controlTexts[id] = d.caption;
    const int page = PageIdOf(id);
    auto off = p_.controls.pageOffsets.find(page);
    // A page without a stored offset moves its controls down by 100.
    const int yOffset = off != p_.controls.pageOffsets.end() ? off->second : 100;
    d.id = id;
    // A page's widgets are made when the page is first needed.
    d.buildGroup = page;
    d.rect = {IntAttr(a, At::left), SatAdd(IntAttr(a, At::top), yOffset), IntAttr(a, At::right),
              SatAdd(IntAttr(a, At::bottom), yOffset)};
    d.enable = IntAttr(a, At::enable, 1);
    int show = IntAttr(a, At::visible, 5);
    // From 6 up the value names a check box, which has to be the one of the same repetition:
    // visible 1205 with base 200 becomes 1405. Smaller values are show commands and stay as they
    // are.
    if (show >= 6) show = SatAdd(show, base);
    d.visible = show;
    d.style = static_cast<uint32_t>(IntAttr(a, At::style));

    // The flags record which attributes are present, so a maximum of 0 differs from no maximum. A
    // rule without flags is not registered, see Create.
    RangeDef rule;
    if (a.Has(At::isint)) rule.flags |= range::kIsInt;
    if (a.Has(At::len)) rule.flags |= range::kLen, rule.len = IntAttr(a, At::len);
    if (a.Has(At::max)) rule.flags |= range::kMax, rule.max = DoubleAttr(a, At::max);
    if (a.Has(At::min)) rule.flags |= range::kMin, rule.min = DoubleAttr(a, At::min);
    if (a.Has(At::id4max)) rule.flags |= range::kId4Max, rule.id4max = SatAdd(IntAttr(a, At::id4max), base);
    if (a.Has(At::id4min)) rule.flags |= range::kId4Min, rule.id4min = SatAdd(IntAttr(a, At::id4min), base);
    if (a.Has(At::userid)) rule.flags |= range::kUserId;
    if (a.Has(At::siteid)) rule.flags |= range::kSiteId;
    if (a.Has(At::ipaddress)) rule.flags |= range::kIpAddress;
    if (a.Has(At::password)) rule.flags |= range::kPassword;
    // Taken without base, unlike id4max and id4min: the same source serves each repetition of the
    // page.
    if (a.Has(At::cloneid)) rule.flags |= range::kCloneId, rule.cloneid = IntAttr(a, At::cloneid);

    switch (*kind) {
      case CtrlKind::Check:
        d.checked = ParseDecimal(Attr(a, At::defval).value_or("").substr(0, 7)) != 0;
        break;
      case CtrlKind::Radio:
        d.groupStart = IntAttr(a, At::groupflag) != 0;
        break;
      case CtrlKind::DateTime: {
        // The style attribute selects the format here: 1 is the date, 2 the time, anything else
        // both. It is cleared from the general style so that it does not act as window style bits
        // too.
        d.dateTimeStyle = d.style;
        d.style = 0;
        const std::string date = env_.record ? Wide(env_.record->dateFormat, 24) : std::string();
        const std::string time = env_.record ? Wide(env_.record->timeFormat, 24) : std::string();
        d.dateTimeFormat = d.dateTimeStyle == 1 ? date : d.dateTimeStyle == 2 ? time : date + " " + time;
        d.defaultText = std::string(Attr(a, At::defval).value_or("").substr(0, 19));
        break;
      }
      case CtrlKind::Edit:
        d.defaultText = CutUnits(Attr(a, At::defval).value_or(""), 255);
        d.mask = CutUnits(Attr(a, At::mask).value_or(""), 255);
        d.templ = CutUnits(Attr(a, At::templ).value_or(""), 255);
        if (rule.flags & range::kIsInt) d.style |= config_controls::kEsNumber;
        // Either of the two id flags is enough to force upper case.
        if (rule.flags & (range::kUserId | range::kSiteId)) d.style |= config_controls::kEsUppercase;
        break;
      case CtrlKind::SpinEdit:
        // Without the attributes the field accepts the whole range of int.
        d.maxOrImage = a.Has(At::max) ? IntAttr(a, At::max) : INT_MAX;
        d.min = a.Has(At::min) ? IntAttr(a, At::min) : INT_MIN;
        d.defaultText = CutUnits(Attr(a, At::defval).value_or(""), 255);
        break;
      case CtrlKind::Static:
        if (env_.record && InputModuleData_IsPellum3(env_.record))
          d.maxOrImage = 1040;
        else if (env_.record && InputModuleData_Is7HV(env_.record))
          d.maxOrImage = 1041;
        break;
      case CtrlKind::Grid:
        // A grid ignores its own rectangle and takes the client area less 20 each way, except for
        // the one with this caption.
        if (d.caption != "Cross Calibration")
          d.rect = {0, 0, env_.clientWidth - 20, env_.clientHeight - 20};
        break;
      default:
        break;
    }
    // Copies of a control differ from repeated pages: ids rise by 1, positions by 30, and the step
    // applies to the clone source. With id 1201, cloneid 1301 and repeat "3,100", controls 1201,
    // 1202 and 1203 clone 1301, 1401 and 1501.
    const bool repeats = *kind == CtrlKind::Edit || *kind == CtrlKind::Text || *kind == CtrlKind::Static;
    int count = 1, step = 100;
    if (repeats) Repeat(a, count, step);
    std::string items;
    if (*kind == CtrlKind::Combo) items = std::string(Attr(a, At::items).value_or("").substr(0, 1023));

    for (int copy = 0; copy < count; ++copy) {
      if (p_.controlsMade >= kMaxControls) return;
      if (copy > 0) {
        if (id == INT_MAX) return;
        ++id;
        d.id = id;
        d.buildGroup = PageIdOf(id);
        d.rect.top = SatAdd(d.rect.top, 30);
        d.rect.bottom = SatAdd(d.rect.bottom, 30);
        rule.cloneid = SatAdd(rule.cloneid, step);
      }
      Create(d, id, rule, items);
    }
  }

  // Adds and stops at the limits of int, so that extreme values in a description cannot overflow.
  static int SatAdd(int a, int b) {
    long long s = static_cast<long long>(a) + b;
    return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s);
  }

  // Creates the widget, links a clone to its source, applies input limits and registers the
  // result. The order matters: the rule has to be final before the limits are set and before it is
  // registered.
  void Create(const CtrlDesc& d, int id, const RangeDef& ownRule, const std::string& items) {
    CtrlHandle h = view_.Create(d);
    // Counts attempts, so a widget that could not be made also uses up part of kMaxControls.
    ++p_.controlsMade;
    if (h && d.kind == CtrlKind::Combo && d.items.empty() && !items.empty()) view_.SetItems(h, items);
    RangeDef rule = ownRule;
    if (d.kind == CtrlKind::Edit && (ownRule.flags & range::kCloneId)) {
      const int sourceId = ownRule.cloneid;
      RangeDef source;
      // Only a source that comes earlier in the description has its range here; otherwise the
      // clone starts from a default RangeDef.
      if (const RangeDef* s = p_.controls.GetRange(sourceId)) source = *s;
      // On the source, cloneid goes up by one with each clone and no kCloneId flag is set here.
      // ShowCloneControls tests cloneid and not the flag, so it can act on sources too.
      source.cloneid = SatAdd(source.cloneid, 1);
      p_.controls.SetRange(sourceId, source);
      rule = source;
      // The clone adds its own flags to the source's range. Its cloneid is set last, because the
      // copied value belongs to the source.
      rule.flags |= ownRule.flags;
      rule.cloneid = sourceId;
      p_.commands.CopyCloneCommands(id, sourceId);
    }
    if (h && d.kind == CtrlKind::Edit) {
      // The edit's own attributes set its input limits, also on a clone.
      if (rule.flags & range::kLen) view_.LimitText(h, (ownRule.flags & range::kLen) ? ownRule.len : rule.len);
      if (rule.flags & (range::kMin | range::kId4Max | range::kId4Min)) view_.SetRejectLetters(h, true);
    }
    if (h && d.kind == CtrlKind::SpinEdit && (rule.flags & range::kLen)) view_.LimitText(h, rule.len);
    p_.controls.RegisterControl(h, id, rule.flags ? &rule : nullptr, d.visible);
    // ApplyPageTexts uses this list once all controls exist.
    p_.pendingTextIds.push_back(id);
  }

  PageSet& p_;
  const PageEnv& env_;
  IControlView& view_;
  const LangTexts::Section* section_;
};

// snprintf ignores surplus arguments, so one helper serves formats with one, two or three numbers.
std::string Fmt(const char* f, unsigned a, unsigned b = 0, unsigned c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

}  // namespace

// Gives the upper 16 bits of the id when both of those bytes are nonzero, and 0 otherwise:
// 0x05201234 gives 0x0520, while 0x00201234 gives 0.
uint16_t ModelWordOf(uint32_t id) {
  const uint32_t b2 = id >> 16 & 0xFF, b3 = id >> 24 & 0xFF;
  const uint32_t normalised = (b2 != 0) != (b3 != 0) ? (b2 ? b2 : b3) : id & 0xFFFF7F0Fu;
  return static_cast<uint16_t>(normalised >> 16);
}

// Rebuilds the page set from one entry and returns 1, or 0 when the entry is too short, does not
// parse or has no content element. The tree is cut down to its root first, but the controls are
// reset only after those tests, so a return of 0 leaves the earlier controls registered.
int LoadPageDescriptionXml(PageSet& pages, const PageEnv& env, std::span<const uint8_t> entry) {
  pages.tree.Clear();
  const std::string product = env.record ? Wide(env.record->productName, 100) : std::string();
  pages.rootItem = pages.tree.Insert(-1, product, 0, 1, 0);
  pages.modelWord = env.record ? ModelWordOf(env.record->id) : 0;
  if (pages.textSection.empty()) {
    const uint8_t family = env.record ? InputModuleData_GetFamilyID(env.record) : 0;
    pages.textSection = "ctrl_" + std::to_string(family);
  }
  if (entry.size() < 3) return 0;
  tinyxml2::XMLDocument doc;
  // The first three bytes of an entry are skipped and never reach the parser.
  const auto xml = entry.subspan(3);
  if (doc.Parse(reinterpret_cast<const char*>(xml.data()), xml.size()) != tinyxml2::XML_SUCCESS) return 0;
  const XMLElement* content = doc.FirstChildElement("content");
  if (!content) return 0;
  pages.controls.Reset();
  pages.pendingTextIds.clear();
  pages.controlTexts.clear();
  // One control per 64 bytes is only an estimate that saves reallocations; it limits nothing.
  pages.controlTexts.reserve(entry.size() / 64);
  pages.controls.Reserve(std::min<size_t>(entry.size() / 64, static_cast<size_t>(kMaxControls)));
  pages.controlsMade = 0;
  Walker(pages, env).Walk(content, pages.rootItem, 0, 0);
  ApplyPageTexts(pages, env);
  return 1;
}

// Applies language texts to the pages and controls queued during the walk. It needs the tree and
// the registered controls, so it runs after the walk.
void ApplyPageTexts(PageSet& pages, const PageEnv& env) {
  std::vector<int> ids;
  // The swap empties the queue even when there is no language or section, so a second call does
  // not apply the same ids again.
  ids.swap(pages.pendingTextIds);
  if (!env.lang) return;
  const LangTexts::Section* section = env.lang->FindSection(pages.textSection);
  if (!section) return;
  for (int a : ids) {
    auto text = LangTexts::Get(section, a, 1024);
    if (!text) continue;
    pages.controlTexts[a] = *text;
    // Multiples of 100 are pages and the rest controls: 1200 renames a tree node, 1205 changes a
    // widget.
    if (a % 100 == 0) {
      auto it = pages.controls.treeItems.find(a);
      if (it != pages.controls.treeItems.end() && it->second >= 0 &&
          static_cast<size_t>(it->second) < pages.tree.nodes.size())
        pages.tree.nodes[it->second].text = *text;
      continue;
    }
    const CtrlHandle h = pages.controls.GetControl(a);
    if (!h) continue;
    IControlView& view = pages.controls.view();
    const CtrlKind kind = view.Kind(h);
    // For a combo box the text is its list of items. An empty one is ignored, which keeps the
    // items from the description.
    if (config_controls::IsComboBoxClass(kind)) {
      if (!text->empty()) view.SetItems(h, *text);
    } else if (kind == CtrlKind::Edit || kind == CtrlKind::SpinEdit || kind == CtrlKind::DateTime) {
      // A field's text names it (the summary's label) and is no value: put
      // into the field, it stays there whenever the field's row leaves the
      // field alone, and the page's Set would send the caption.
      continue;
    } else {
      view.SetText(h, *text);
    }
  }
}

// Finds the entry that fits the device best and loads it. Without a usable entry it returns 0 and
// leaves a tree that holds just the product name.
int LoadPageDescription(PageSet& pages, const PageEnv& env) {
  const InputModuleData* r = env.record;
  const uint8_t family = r ? InputModuleData_GetFamilyID(r) : 0;
  const uint16_t model = r ? ModelWordOf(r->id) : 0;
  const unsigned b1 = r ? (r->id >> 8 & 0xFF) : 0, b0 = r ? (r->id & 0xFF) : 0;
  const std::string familyEntry = std::to_string(family) + "_disp";
  // From the most specific name to the least: id 0x05201234 tries "05201234_disp", "052012_disp"
  // and "0520_disp". The family entry comes after these as the last resort.
  const std::string names[] = {Fmt("%04X%02X%02X_disp", model, b1, b0), Fmt("%04X%02X_disp", model, b1),
                               Fmt("%04X_disp", model)};
  pages.textSection = "ctrl_" + std::to_string(family);
  const unsigned candidateWord = r && InputModuleData_Is7HV(r) ? 0x0520 : model;
  const std::string candidate = Fmt("ctrl_%04X", candidateWord);
  // Key "100" serves as the probe: if the model's own section has it, that section replaces the
  // family's.
  if (env.lang && env.lang->HasKey(candidate, "100")) pages.textSection = candidate;

  LZARIInternal* tpf = TPFOperator_create();
  if (!tpf) return 0;
  auto entryOf = [&](const std::filesystem::path& package, const std::string& name) -> std::vector<uint8_t> {
    const std::u16string p = velmora::utf8ToUtf16(package.string());
    const std::u16string n = velmora::utf8ToUtf16(name);
    int length = 0;
    const char* data = TPFOperator_GetCharArray(tpf, p.c_str(), n.c_str(), &length);
    if (!data || length < 0) return {};
    // The copy lets the bytes be used after TPFOperator_destroy below.
    return std::vector<uint8_t>(data, data + length);
  };
  std::filesystem::path package = env.programFolder / "velconfig2.tpf";
  if (r) {
    char16_t driver[260] = {};
    if (InputModuleData_GetDriverTpf(r, driver, 260) && driver[0]) {
      const std::filesystem::path candidatePackage = env.programFolder / Wide(driver, 260);
      // The driver's package is taken only if it holds the family entry, so the fallback below has
      // something to find. The names by model are then searched in that package alone.
      if (!entryOf(candidatePackage, familyEntry).empty()) package = candidatePackage;
    }
  }
  std::vector<uint8_t> entry;
  // Stops at the first entry with content; an empty one counts as not found.
  for (const std::string& n : names)
    if (entry = entryOf(package, n); !entry.empty()) break;
  if (entry.empty()) entry = entryOf(package, familyEntry);
  TPFOperator_destroy(tpf);
  if (entry.empty()) {
    pages.tree.Clear();
    pages.rootItem = pages.tree.Insert(-1, r ? Wide(r->productName, 100) : std::string(), 0, 1, 0);
    return 0;
  }
  return LoadPageDescriptionXml(pages, env, entry);
}

}  // namespace cfgpro
