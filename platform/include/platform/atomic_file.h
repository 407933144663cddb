#pragma once
// Whole-file reads with a size cap, and whole-file writes that never leave a
// half-written file behind: the bytes go to a temporary file beside the
// target, are flushed to disk and renamed over the target, so a reader (or a
// crash) sees either the old file or the new one.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velmora {

enum class FileReadStatus { Ok, NotFound, TooLarge, Error };

struct FileReadResult {
  FileReadStatus status = FileReadStatus::Error;
  std::vector<uint8_t> bytes;
  std::string error;  // for messages; empty when Ok
};

// Reads a regular file whole. A file larger than maxBytes is not read.
FileReadResult readWholeFile(const std::filesystem::path& path, uint64_t maxBytes);

// Writes the bytes as the new content of target. An existing target keeps its
// permission bits; a new one gets `newFileMode` (less the umask). A target
// that is a symbolic link is followed, so the link stays in place. On failure
// the target is untouched, the temporary file removed and `error` (when given)
// says why.
bool writeFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                         std::string* error = nullptr, mode_t newFileMode = 0666);
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string* error = nullptr, mode_t newFileMode = 0666);

// Opens a file that can hold secrets (a dump, a log of a link) as fopen
// does with `mode` ("w", "wb", "w+", "a", "ab", "a+"), creating it with mode
// 0600 whatever the umask and narrowing an existing one to 0600.
// nullptr on failure, with errno set.
std::FILE* openPrivateFile(const std::filesystem::path& path, const char* mode);

namespace test_hooks {
// Called after each chunk an atomic write puts into its temporary file, with
// the bytes written so far. Lets a test stop a writer in the middle of a save.
// Not for production use; pass an empty function to remove it.
void setAtomicWriteProgressHook(std::function<void(uint64_t written)> hook);
}  // namespace test_hooks

}  // namespace velmora
