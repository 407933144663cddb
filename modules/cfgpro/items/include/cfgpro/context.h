#pragma once
// Everything one loaded configuration module holds, in one object: no
// module-wide globals. The module shell makes one per InitModule and drops
// it in UninitModule; tests make their own.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cfgpro/conversion.h"
#include "cfgpro/item_tables.h"
#include "cfgpro/lang_texts.h"
#include "cfgpro/module_data.h"
#include "cfgpro/page_loader.h"
#include "cfgpro/revision_cache.h"
#include "corehelp/input_module_data.h"
#include "modkit/sensor_tables.h"

namespace cfgpro {

struct CfgproContext {
  CfgproContext(const InputModuleData& instrument, config_controls::IControlView& view,
                const ItemTables& itemTables = ModuleItemTables())
      : record(instrument), pages(view), tables(&itemTables) {}
  CfgproContext(const CfgproContext&) = delete;
  CfgproContext& operator=(const CfgproContext&) = delete;

  InputModuleData record;     // the module's copy of the instrument record
  CModuleData work;           // what the pages show and the project stores
  CModuleData device;         // what was last read from the instrument
  PageSet pages;              // page tree, command and control managers, texts
  LangTexts lang;
  RevisionCache revisions;
  // Why the serial port of the last open did not open, for the result box.
  std::string openProblem;
  modkit::SensorTable sensors;
  modkit::UnitTable units;
  const ItemTables* tables;
  std::filesystem::path programFolder;

  // Flags kept beside the item tables.
  bool item2150Flag = false;
  bool configChanged = false;
  bool validationMessages = true;

  // The fleet upload: packs the record and queues it. Unset, building the
  // message image only packs.
  std::function<void(CfgproContext&, CModuleData&)> uploadConfiguration;
  // The serial text of a sensor as the pages show it (model prefix and
  // SerialA); SerialA when unset.
  std::function<std::string(const StruSensor&)> sensorSerialText;
  // Seconds since 1970 used as gmt_config_time; the clock when 0.
  int64_t now = 0;

  PageEnv pageEnv() const {
    PageEnv env;
    env.record = &record;
    env.lang = &lang;
    env.programFolder = programFolder;
    return env;
  }
  ConversionEnv conversionEnv();
};

// The serial prefix of the instrument's sensors ("S0" or "SC"), the serial
// with it when it has exactly ten characters, and a sensor's serial as the
// pages, the summary and the fleet message show it.
std::string SerialPrefix(const InputModuleData& record);
std::string AddSerialPrefix(const InputModuleData& record, const std::string& serial);
std::string GetSensorSerialText(const InputModuleData& record, const StruSensor& sensor);

// Every get entry of every page, in the command manager's order, shown
// through table 3 with the work record (or another record): the index of
// an entry is its first extra byte, carried on to the entries after it that
// have none and reset to 0 for each page.
void ShowAllPages(CfgproContext& ctx, CModuleData& data);
// Puts the work record into every page's controls (after a project load):
// like ShowAllPages, but an entry without extra bytes takes index 0.
void FillAllPageControls(CfgproContext& ctx);

// Packs the record into its message (through the upload hook when set) and
// serialises it.
bool BuildMessageImage(CfgproContext& ctx, CModuleData& data, std::vector<uint8_t>& out);

}  // namespace cfgpro
