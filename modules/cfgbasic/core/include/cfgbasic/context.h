#pragma once
// Everything the module keeps between calls, in one object: the two
// configuration records, the registries the page description filled, the
// flags of the item tables and the ways out to the window (messages, beep).
// The window owns one; tests make their own.
#include <functional>
#include <string>

#include "cfgbasic/module_data.h"
#include "cfgbasic/registries.h"
#include "config_controls/fake_control_view.h"
#include "schemas/qelinstrument.pb.h"
#include "corehelp/input_module_data.h"
#include "modkit/sensor_tables.h"

namespace cfgbasic {

// How a rejected typed number is reported.
enum class RangeReport { Beep, Message };

struct WindowSink {
  // MSG_ITEM_RANGE_ERROR: the control and the rule that rejected its text.
  std::function<void(int controlId, const RangeDef& rule)> rangeError;
  // MSG_ITEM_SELECT_ERROR: a page of which one item must be chosen.
  std::function<void(int pageId)> selectOne;
  std::function<void()> beep;
};

class CfgbasicContext {
public:
  explicit CfgbasicContext(IControlView& view) : view(view), controls(view) {}

  IControlView& view;
  InputModuleData record{};
  modkit::SensorTable sensorTable;
  CModuleData work;
  CModuleData device;
  CVELCommandManager commands;
  CControlManager controls;
  NameRegistry names;
  WindowSink sink;
  // The unit names of the driver package, for the sensor labels the item
  // handlers write; null names every unit "N/A".
  const modkit::UnitTable* units = nullptr;
  // The PC clock the clock item takes when it follows the PC; empty: the
  // local time now.
  std::function<SystemTime()> pcClock;

  // The fleet message the show handlers complete while they show.
  message::qelinstrument::InstrumentConfigInfo fleetInfo;
  // Set while the fleet record is built: the show handlers then write into
  // a view without widgets, so only the fleet fields change.
  bool showDetached = false;
  IControlView& ShowView() { return showDetached ? detachedView : view; }
  // The entry of a sensor, one per sensor added first when there are none.
  message::qelinstrument::SensorConfigInfo* GetSensorConfig(size_t index);
  // The named limit of a sensor entry, appended when absent.
  message::qelinstrument::SensorLimit* GetSensorLimit(message::qelinstrument::SensorConfigInfo& s,
                                                       std::string_view name);

  bool configurationPresent = false;
  int replyChanged = 0;
  int controlsChanged = 0;
  RangeReport rangeReport = RangeReport::Beep;

  config_controls::FakeControlView detachedView;

  bool Is3GPID() const { return InputModuleData_Is3GPID(&record) != 0; }
  bool IsSensorCategory(const StruSensor& s, uint8_t category) const {
    return sensorTable.IsSensorCategory(s.Type(), 0, category);
  }
  bool IsGamma(const StruSensor& s) const { return IsSensorCategory(s, modkit::kSensorGamma); }
  bool IsLel(const StruSensor& s) const { return IsSensorCategory(s, modkit::kSensorLel); }
  bool IsQelLel(const StruSensor& s) const { return IsSensorCategory(s, modkit::kSensorQelLel); }
};

// The typed text as the stored unsigned value of a radiation limit: with
// radiation shown in sieverts the text is in the sievert unit matching
// unit and converted to unit first.
int RadiationValueFromText(const CfgbasicContext& ctx, std::string_view text, uint8_t unit);

// "8 characters, three letters or digits then five digits".
bool IsUserIdFormat(std::u16string_view text, size_t length = 8);

// Checks a typed number against the control's range rule. A rejection is
// reported by the context's report mode; the rule with the bounds taken
// from other controls replaces the stored one.
bool ValidateControlText(CfgbasicContext& ctx, int controlId, std::string_view text, const StruSensor* sensor,
                         uint8_t unit);

}  // namespace cfgbasic
