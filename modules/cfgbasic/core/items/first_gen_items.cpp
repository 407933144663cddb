/*
 * Fills one set of item tables by handing it to the eight family registrations in turn.
 */
#include "items/first_gen_items.h"

namespace cfgbasic::items {

void RegisterFirstGenItems(ItemTables& t) {
  RegisterGasSensorItems(t);
  RegisterRadiationItems(t);
  RegisterAlarmItems(t);
  RegisterClockItems(t);
  RegisterDatalogItems(t);
  RegisterPumpItems(t);
  RegisterIdentityItems(t);
  RegisterStatusItems(t);
}

}  // namespace cfgbasic::items
