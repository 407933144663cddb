#pragma once
// The setup dialog's services over the live system: the devices linkhelp
// enumerates, date and time samples, and the folder chooser.
#include <string>

#include "hostui/setup_dialog.h"

class QDateTime;

namespace hostui {

// The sample of a date picture (date) or a time picture at `when`, formatted
// as the modules format the record's pictures.
std::string FormatSample(const QDateTime& when, const std::string& picture, bool date);

SetupDialogServices DefaultSetupServices();

}  // namespace hostui
