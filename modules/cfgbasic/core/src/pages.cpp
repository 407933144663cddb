/*
 * Builds the configuration pages from an XML description held in a package file.
 * ReadPageDescription fetches the XML, SetupPages walks it to fill the page model and the command
 * list and then creates the controls, and ApplyPageTexts replaces captions with translated ones.
 * The walk only collects the controls in the model; they are created afterwards in the same order.
 * Translation needs the ids gathered by the walk, so it has to come after SetupPages. The sensor
 * label functions fill in the names and units that depend on the connected instrument.
 */
#include "cfgbasic/pages.h"

#include <tinyxml2.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "corehelp/tpf.h"
#include "platform/text.h"

namespace cfgbasic {

using tinyxml2::XMLElement;

namespace {

std::string Cut(const char* text, size_t units) {
  // A null pointer counts as empty text, so attributes that are absent can be passed in directly.
  return velmora::cutToUtf16Units(text ? text : "", units + 1);
}

// "0A1F" gives the bytes 0x0A and 0x1F. An odd length or one bad character makes the whole result
// empty. The digits are tested before std::stoul, which would throw on text it cannot convert.
std::vector<uint8_t> HexBytes(const char* text) {
  std::string t = text ? text : "";
  if (t.size() % 2) return {};
  std::vector<uint8_t> out;
  for (size_t i = 0; i < t.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(t[i])) || !std::isxdigit(static_cast<unsigned char>(t[i + 1])))
      return {};
    out.push_back(uint8_t(std::stoul(t.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// "22040" gives 0x22040, whose upper half of 2 selects the variant-2 handlers. Text that is not
// hexadecimal gives 0, which the download and upload code treats as no command.
int HexCommand(const char* text) {
  unsigned v = 0;
  std::string t = Cut(text, 9);
  return std::sscanf(t.c_str(), "%X", &v) == 1 ? int(v) : 0;
}

struct Walker {
  CfgbasicContext& ctx;
  const PageEnv& env;
  PageModel& model;

  // Decides whether a page applies to this instrument. An fw attribute settles it alone, and the
  // other conditions are then not looked at. The limits are inclusive: with fwlow 100 and fwhigh
  // 200, firmware 100 and 200 both pass. A condition that is absent does not restrict anything.
  bool SubTaken(const XMLElement& e) const {
    const InputModuleData& r = *env.record;
    int fw = 0;
    if (e.QueryIntAttribute("fw", &fw) == tinyxml2::XML_SUCCESS) return uint32_t(fw) == r.firmwareNumber;
    int v = 0;
    if (e.QueryIntAttribute("fwlow", &v) == tinyxml2::XML_SUCCESS && r.firmwareNumber < uint32_t(v)) return false;
    if (e.QueryIntAttribute("fwhigh", &v) == tinyxml2::XML_SUCCESS && uint32_t(v) < r.firmwareNumber) return false;
    if (e.QueryIntAttribute("datalog", &v) == tinyxml2::XML_SUCCESS && v != r.optionBit0) return false;
    return true;
  }

  void Walk(const XMLElement& parent, int parentNode) {
    // QueryIntAttribute leaves its target alone when the attribute is missing, so a sub without an
    // icon or id takes the value of the previous accepted sub on the same level.
    int icon = 0, id = 0;  // kept per level
    for (const XMLElement* e = parent.FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string name = e->Name();
      if (name == "sub") {
        // Skips the page with everything nested in it, so its commands and controls are not
        // registered either.
        if (!SubTaken(*e)) continue;
        const std::string title = Cut(e->Attribute("name"), 49);
        e->QueryIntAttribute("icon", &icon);
        e->QueryIntAttribute("id", &id);
        ctx.names[id] = title;
        if (const char* comment = e->Attribute("comment")) {
          std::optional<std::string> text;
          // A translated comment is stored under the page id with "_c" appended, 300_c for page
          // 300, and takes precedence over the one in the XML.
          if (env.lang) text = env.lang(model.textSection, std::to_string(id) + "_c");
          ctx.controls.SetComment(id, text ? Cut(text->c_str(), 1024) : Cut(comment, 1023));
        }
        model.textIds.push_back(id);
        model.nodes.push_back({id, title, icon, parentNode});
        // The parent is passed as an index into model.nodes, because the vector may move its
        // elements while children are added. The page was appended just above, so its index is the
        // last one.
        Walk(*e, int(model.nodes.size()) - 1);
        continue;
      }
      int itemId = 0;
      if (e->QueryIntAttribute("id", &itemId) != tinyxml2::XML_SUCCESS) continue;
      if (name == "get" || name == "set") {
        if (name == "set") {
          // Each bit of the mask must be present in the instrument's access mask. With a mask of
          // 6, access 7 keeps the set command and access 4 drops it. Get commands are not
          // filtered.
          int mask = 0;
          if (e->QueryIntAttribute("pwmask", &mask) == tinyxml2::XML_SUCCESS &&
              (env.record->accessMask & uint8_t(mask)) != uint8_t(mask))
            continue;
        }
        const std::string ctrls = Cut(e->Attribute("ctrls"), 1023);
        auto extra = HexBytes(e->Attribute("extra"));
        if (name == "get")
          ctx.commands.AddGetCommand(itemId, HexCommand(e->Attribute("cmd")), ctrls, std::move(extra));
        else
          ctx.commands.AddSetCommand(itemId, HexCommand(e->Attribute("cmd")), ctrls, std::move(extra));
      } else if (name == "label") {
        ctx.controls.AddLabel(std::atoi(Cut(e->Attribute("id"), 9).c_str()), Cut(e->Attribute("ctrls"), 1023));
      } else if (name == "print") {
        ctx.commands.AddPrintCommand(itemId, Cut(e->Attribute("ctrls"), 1023));
      } else {
        Control(*e, name, itemId);
      }
    }
  }

  void Control(const XMLElement& e, const std::string& name, int id) {
    using config_controls::CtrlKind;
    static const std::pair<const char*, CtrlKind> kKinds[] = {
        {"button", CtrlKind::Button}, {"checkbox", CtrlKind::Check},  {"combo", CtrlKind::Combo},
        {"datetime", CtrlKind::DateTime}, {"edit", CtrlKind::Edit},    {"groupbox", CtrlKind::GroupBox},
        {"radiobox", CtrlKind::Radio}, {"spinedit", CtrlKind::SpinEdit}, {"text", CtrlKind::Text}};
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](auto& k) { return name == k.first; });
    // Elements of an unknown kind are passed over without making the whole description fail.
    if (kind == std::end(kKinds)) return;
    const char* caption = e.Attribute("name");
    int l, r, t, b;
    // The query calls return 0 on success, so any other value means a coordinate is missing or
    // malformed. Such a control is dropped, and l, r, t and b are used only once all four have
    // been read.
    if (!caption || !*caption || e.QueryIntAttribute("left", &l) || e.QueryIntAttribute("right", &r) ||
        e.QueryIntAttribute("top", &t) || e.QueryIntAttribute("bottom", &b))
      return;
    PageControl c;
    auto& d = c.desc;
    d.kind = kind->second;
    d.id = id;
    d.caption = Cut(caption, 255);
    d.rect = {l, t + 100, r, b + 100};
    d.enable = e.IntAttribute("enable", 1);
    c.visible = e.IntAttribute("visible", config_controls::kSwShow);
    d.visible = c.visible;
    ctx.names[id] = d.caption;

    // Each attribute that is found sets its flag, so a limit of 0 can be told from no limit.
    // Without any flag c.rule stays empty, and AddControl later receives null.
    RangeDef rule;
    if (e.Attribute("isint")) rule.flags |= range::kInteger;
    if (e.QueryIntAttribute("len", &rule.len) == tinyxml2::XML_SUCCESS) rule.flags |= range::kLen;
    if (e.QueryDoubleAttribute("max", &rule.max) == tinyxml2::XML_SUCCESS) rule.flags |= range::kMax;
    if (e.QueryDoubleAttribute("min", &rule.min) == tinyxml2::XML_SUCCESS) rule.flags |= range::kMin;
    if (e.QueryIntAttribute("id4max", &rule.maxCtrlId) == tinyxml2::XML_SUCCESS) rule.flags |= range::kMaxFromControl;
    if (e.QueryIntAttribute("id4min", &rule.minCtrlId) == tinyxml2::XML_SUCCESS) rule.flags |= range::kMinFromControl;
    if (e.Attribute("userid")) rule.flags |= range::kUserId;
    if (rule.flags) c.rule = rule;

    switch (d.kind) {
      case CtrlKind::Check:
        d.checked = std::atoi(Cut(e.Attribute("defval"), 7).c_str()) != 0;
        break;
      case CtrlKind::Combo: {
        const std::string items = Cut(e.Attribute("items"), 1023);
        // "A||B" gives two items and "A||" gives "A" and an empty one. An empty attribute gives no
        // items at all.
        for (size_t start = 0; !items.empty();) {
          size_t sep = items.find("||", start);
          d.items.push_back(items.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
          if (sep == std::string::npos) break;
          start = sep + 2;
        }
        break;
      }
      case CtrlKind::DateTime:
        d.dateTimeStyle = e.IntAttribute("style", 0);
        d.defaultText = Cut(e.Attribute("defval"), 19);
        d.dateTimeFormat = velmora::utf16ToUtf8(env.record->dateFormat) + " " + velmora::utf16ToUtf8(env.record->timeFormat);
        break;
      case CtrlKind::Edit:
        d.defaultText = Cut(e.Attribute("defval"), 255);
        if (rule.flags & range::kInteger) d.style |= config_controls::kEsNumber;
        if (rule.flags & range::kUserId) d.style |= config_controls::kEsUppercase;
        c.rangeCheck = rule.flags & (range::kMin | range::kMaxFromControl | range::kMinFromControl);
        break;
      case CtrlKind::Radio:
        d.groupStart = e.IntAttribute("groupflag", 0);
        break;
      case CtrlKind::SpinEdit:
        d.maxOrImage = e.IntAttribute("max", INT_MAX);
        d.min = e.IntAttribute("min", INT_MIN);
        d.defaultText = Cut(e.Attribute("defval"), 255);
        break;
      default:
        break;
    }
    model.controls.push_back(c);
    // Page ids and control ids go into the same list; ApplyPageTexts later tells them apart by
    // their number.
    model.textIds.push_back(id);
  }
};

}  // namespace

// Looks up the entry named after the instrument family, "22_disp" for family 22, first in the
// driver's own package and then in the general one. An empty result means that neither had it.
std::vector<uint8_t> ReadPageDescription(const PageEnv& env) {
  const uint8_t family = env.record ? InputModuleData_GetFamilyID(env.record) : 0;
  const std::u16string entry = velmora::utf8ToUtf16(std::to_string(family) + "_disp");
  LZARIInternal* tpf = TPFOperator_create();
  if (!tpf) return {};
  auto read = [&](const std::filesystem::path& package) -> std::vector<uint8_t> {
    const std::u16string p = velmora::utf8ToUtf16(package.string());
    int length = 0;
    const char* data = TPFOperator_GetCharArray(tpf, p.c_str(), entry.c_str(), &length);
    if (!data || length <= 0) return {};
    // Copied out here, while the operator that supplied the pointer still exists; it is destroyed
    // before this function returns.
    return std::vector<uint8_t>(data, data + length);
  };
  std::vector<uint8_t> bytes;
  if (env.record) {
    char16_t driver[260] = {};
    if (InputModuleData_GetDriverTpf(env.record, driver, 260) && driver[0])
      bytes = read(env.moduleFolder / velmora::utf16ToUtf8(std::u16string_view(driver)));
  }
  if (bytes.empty()) bytes = read(env.moduleFolder / "velconfig.tpf");
  TPFOperator_destroy(tpf);
  return bytes;
}

bool SetupPages(CfgbasicContext& ctx, const PageEnv& env, std::span<const uint8_t> xml, PageModel& model) {
  tinyxml2::XMLDocument doc;
  // Both tests come before the model and the controls are reset, so an unreadable description
  // leaves the present pages standing.
  if (xml.empty() || doc.Parse(reinterpret_cast<const char*>(xml.data()), xml.size()) != tinyxml2::XML_SUCCESS)
    return false;
  const XMLElement* content = doc.FirstChildElement("content");
  if (!content) return false;
  const uint8_t family = env.record ? InputModuleData_GetFamilyID(env.record) : 0;
  model = PageModel{};
  model.textSection = "ctrl_" + std::to_string(family);
  ctx.controls.Reset();
  // The walker dereferences the record without a test. With no instrument it gets this zeroed one,
  // which has to stay alive until the walk is over.
  InputModuleData none{};
  PageEnv walkEnv = env;
  if (!walkEnv.record) walkEnv.record = &none;
  Walker{ctx, walkEnv, model}.Walk(*content, -1);
  for (const PageControl& c : model.controls) {
    CtrlHandle h = ctx.view.Create(c.desc);
    // A control the view could not create is registered as well, with kNoControl as its handle;
    // only the settings made on the view are skipped for it.
    ctx.controls.AddControl(h, c.desc.id, c.rule ? &*c.rule : nullptr, c.visible);
    if (h == config_controls::kNoControl) continue;
    const bool typed = c.desc.kind == config_controls::CtrlKind::Edit || c.desc.kind == config_controls::CtrlKind::SpinEdit;
    if (typed && c.rule && (c.rule->flags & range::kLen)) ctx.view.LimitText(h, c.rule->len);
    if (c.rangeCheck) ctx.view.SetRejectLetters(h, true);
  }
  return true;
}

void ApplyPageTexts(CfgbasicContext& ctx, const PageEnv& env, PageModel& model,
                    const std::function<void(int, const std::string&)>& pageTitle) {
  std::vector<int> ids;
  // Taking the list over empties it in the model, so a second call changes nothing until
  // SetupPages fills it again. This happens even when there is no language source.
  ids.swap(model.textIds);
  if (!env.lang) return;
  for (int id : ids) {
    std::optional<std::string> text = env.lang(model.textSection, std::to_string(id));
    if (!text) continue;
    const std::string t = Cut(text->c_str(), 1024);
    // The name is updated before the control is looked up, so an id without a control still gets
    // its translated name.
    ctx.names[id] = t;
    // Multiples of 100 are pages, the rest are controls: 300 renames a page node, 305 a control.
    if (id % 100 != 0) {
      CtrlHandle h = ctx.controls.GetControl(id);
      if (h == config_controls::kNoControl) continue;
      // For a combo box the translation replaces the list of items, not a caption.
      if (config_controls::IsComboBoxClass(ctx.view.Kind(h)))
        ctx.view.SetItems(h, t);
      else
        ctx.view.SetText(h, t);
    } else {
      for (PageNode& n : model.nodes)
        if (n.id == id) n.title = t;
      if (pageTitle) pageTitle(id, t);
    }
  }
}

std::string FormatSensorLabel(const CfgbasicContext& ctx, const StruSensor& s, const modkit::UnitTable& units) {
  uint8_t unit = uint8_t(s.UnitClass());
  // The unit is exchanged only in the label text; the unit class stored in the sensor stays as it
  // is.
  if (ctx.IsGamma(s) && ctx.record.useSvUnit) unit = InputModuleData_GetGammaUnit(&ctx.record, unit);
  return velmora::utf16ToUtf8(s.Name()) + "(" + units.GetUnitName(unit) + ")";
}

void SetSensorLabels(CfgbasicContext& ctx, uint8_t modelCode, const modkit::UnitTable& units) {
  // Sensor labels are numbered from 1, so sensor index 0 belongs to label 1.
  for (size_t i = 0; i < ctx.work.sensors.size(); ++i)
    ctx.controls.SetLabelText(int(i) + 1, FormatSensorLabel(ctx, ctx.work.sensors[i], units), &ctx.names);
  if (modelCode != 22 && modelCode != 23 && modelCode != 25) return;
  std::string text;
  if (!ctx.controls.GetLabelText(10, 0, text)) return;
  static const char* kLamps[] = {"(10.6eV)", "(11.7eV)", "(Reserved)", "(9.8eV)"};
  const uint32_t lamp = ctx.work.items.Get(item::kPidLampType);
  // Lamp types of 3 and above all use the last text, which keeps the index inside the table. The
  // existing label is cut to 127 units before the lamp text is added.
  text = Cut(text.c_str(), 127) + kLamps[lamp < 3 ? lamp : 3];
  ctx.controls.SetLabelText(10, text, &ctx.names);
}

}  // namespace cfgbasic
