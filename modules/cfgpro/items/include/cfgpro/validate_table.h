#pragma once
// Table 5: how each set command's page controls are read back into the
// record. Handlers follow one pattern: too few controls refuse silently, a
// missing control is not read, typed text passes its rule first, and a
// value that differs from the stored one marks the project changed.
#include "cfgpro/item_tables.h"

namespace cfgpro {

// The wireless and network items.
void AddNetworkReads(ItemTable<ValidateItemHandler>& t);
// The custom gas grid.
void AddCustomGasReads(ItemTable<ValidateItemHandler>& t);
// The gas table editor (its count change and gas choice refill the page
// through table 3's entry 0x5110).
void AddGasTableReads(ItemTable<ValidateItemHandler>& t);

// The further instrument-wide settings: single choices, pump, ids,
// man-down, policies, user right and the glance item order.
void AddSettingReads(ItemTable<ValidateItemHandler>& t);

// The instrument-wide settings: alarm mode, clock, display, datalog, ids,
// passwords, GPS and the glance screen.
void AddInstrumentReads(ItemTable<ValidateItemHandler>& t);

// The per-sensor settings: intervals, alarm limits, gas choices, the gas
// bottle row and the user's gas list.
void AddSensorReads(ItemTable<ValidateItemHandler>& t);

// The further per-sensor items: low and span limits of every sensor, enable
// marks, sensor masks, bump tolerance, calibration type bit, auto-range
// threshold.
void AddSensorMoreReads(ItemTable<ValidateItemHandler>& t);

// The sensor serial and the installed-sensor grid (a changed kind redraws
// the grid through table 3's entry 0x413B).
void AddInstalledSensorReads(ItemTable<ValidateItemHandler>& t);
// The alarm limits of one sensor.
void AddAlarmLimitReads(ItemTable<ValidateItemHandler>& t);

// Table 5 as far as it is built.
ItemTable<ValidateItemHandler> MakeValidateTable();

}  // namespace cfgpro
