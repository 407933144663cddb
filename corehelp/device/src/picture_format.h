#pragma once
// Date and time pictures in the system's notation ("dd/MM/yyyy", "HH:mm:ss",
// quoted literals in single quotes), with English names.
#include <optional>
#include <string>

#include "corehelp/input_module_data.h"

namespace corehelp {

// nullopt when the date is not a valid calendar date.
std::optional<std::u16string> formatDatePicture(const SystemTime& t, std::u16string_view picture);
// nullopt when the time is out of range. noSeconds drops the seconds and the
// separator before them.
std::optional<std::u16string> formatTimePicture(const SystemTime& t, std::u16string_view picture, bool noSeconds);

}  // namespace corehelp
