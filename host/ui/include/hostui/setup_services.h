#pragma once
// The setup dialog's services over the live system: the devices linkhelp
// enumerates, date and time samples, and the folder chooser.
#include "hostui/setup_dialog.h"

namespace hostui {

SetupDialogServices DefaultSetupServices();

}  // namespace hostui
