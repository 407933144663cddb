#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go
// to a temporary file beside the target, are flushed, and the temporary file
// is renamed over the target.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace hostcore {

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode);
// The whole file, or false when it cannot be opened or read or is larger
// than maxBytes.
bool ReadWholeFile(const std::filesystem::path& file, std::string& out, size_t maxBytes);

}  // namespace hostcore
