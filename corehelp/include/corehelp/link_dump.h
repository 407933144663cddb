#pragma once
// Lines of the caller's own in a link's communication dump, beside the bytes
// the transport writes there: the file transfers of the station model say
// what they move and how long it took.
#include <string_view>

#include "corehelp/linkhelp_api.h"

namespace corehelp {

// Appends one time-stamped text line to the dump file of the link when the
// link was opened with the dump on; nothing otherwise.
void dumpText(LinkhelpHandle h, std::string_view text);

}  // namespace corehelp
