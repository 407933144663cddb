#pragma once
// The item handlers of the first-generation instruments, one registration
// per family into the item tables.
#include "cfgbasic/item_tables.h"

namespace cfgbasic::items {

void RegisterGasSensorItems(ItemTables& t);
void RegisterRadiationItems(ItemTables& t);
void RegisterAlarmItems(ItemTables& t);
void RegisterClockItems(ItemTables& t);
void RegisterDatalogItems(ItemTables& t);
void RegisterPumpItems(ItemTables& t);
void RegisterIdentityItems(ItemTables& t);
void RegisterStatusItems(ItemTables& t);

// Every family above.
void RegisterFirstGenItems(ItemTables& t);

}  // namespace cfgbasic::items
