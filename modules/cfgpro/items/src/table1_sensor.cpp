// Table 1 rows of the sensors.
#include "summary_support.h"

namespace cfgpro::summary {

void AddSensorRows(ItemTable<SummaryItemHandler>&) {}

}  // namespace cfgpro::summary
