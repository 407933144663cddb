#pragma once
// QCustomPlot uses the bare keywords (signals, slots, foreach) that the
// kit's QT_NO_KEYWORDS turns off for everything else.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef foreach
