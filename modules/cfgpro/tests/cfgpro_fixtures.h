/*
 * Builds sensors, instrument records and pages of fake controls in memory for tests that work on a
 * context. A record from MakeInstrument feeds the context inside ControlPage, and the controls
 * added there are registered with that context and found again by id. ScopedTimeZone changes the
 * environment of the whole process for as long as it lives.
 */
#pragma once
// Records and contexts the cfgpro tests build from the layouts' own tables.
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "cfgpro/context.h"
#include "config_controls/fake_control_view.h"

namespace cfgpro::test {

inline StruSensor MakeSensor(uint8_t idHigh, uint8_t idLow, uint8_t socket, uint32_t dataLen = 2, uint32_t df = 1,
                             int32_t decimalPoint = 0) {
  StruSensor s;
  s.Set(sensor::IdHigh, idHigh);
  s.Set(sensor::IdLow, idLow);
  s.Set(sensor::Socket, socket);
  s.Set(sensor::DataLen, dataLen);
  s.Set(sensor::Df, df);
  // A negative count goes in as its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
  s.Set(sensor::DecimalPoint, static_cast<uint32_t>(decimalPoint));
  s.Set(sensor::Installed, 1);
  s.Set(sensor::Enabled, 1);
  // Runs after the last Set, so that it works on the finished fields.
  s.Recompute();
  return s;
}

inline InputModuleData MakeInstrument(uint32_t id = 0x00000105, const char* serial = "ABC1234") {
  InputModuleData r{};
  r.id = id;
  r.accessMask = 0xFF;
  r.firmwareNumber = 10203;
  std::snprintf(r.serial, sizeof r.serial, "%s", serial);
  const char16_t fw[] = u"V1.23A";
  // The range of the array includes its terminating zero, so the copied text ends properly.
  std::copy(std::begin(fw), std::end(fw), r.firmwareText);
  const char16_t name[] = u"Test Monitor";
  std::copy(std::begin(name), std::end(name), r.productName);
  std::copy(std::begin(name), std::end(name), r.modelName);
  return r;
}

// Sets TZ for one test and puts the old one back.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* tz) {
    // Copied before setenv, which may invalidate the pointer getenv returned; had_ tells an unset
    // TZ from an empty one.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::string old_;
  bool had_ = false;
};

inline std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  // Works on pairs after separators are dropped: "0A-1B2" gives 0A and 1B, and the unpaired 2 is
  // ignored.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A page of fake controls over the context of one instrument: controls are
// made by kind, their ids counting up from firstId.
template <class View = config_controls::FakeControlView>
struct ControlPage {
  // Declaration order matters: ctx is constructed from view, and d refers into ctx.
  View view;
  CfgproContext ctx;
  CModuleData& d;
  int nextId;
  ControlPage(uint32_t instrument, int firstId) : ctx(MakeInstrument(instrument), view), d(ctx.work), nextId(firstId) {}

  int Add(config_controls::CtrlKind kind) {
    config_controls::CtrlDesc desc;
    desc.kind = kind;
    desc.id = nextId++;
    ctx.pages.controls.RegisterControl(view.Create(desc), desc.id, nullptr, config_controls::kSwShow);
    return desc.id;
  }
  std::vector<int> List(std::initializer_list<config_controls::CtrlKind> kinds) {
    std::vector<int> ids;
    for (config_controls::CtrlKind k : kinds) ids.push_back(Add(k));
    return ids;
  }
  config_controls::CtrlHandle H(int id) const { return ctx.pages.controls.GetControl(id); }
};

}  // namespace cfgpro::test
