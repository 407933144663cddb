#pragma once
// Whole-file reads with a size cap, and whole-file writes that never leave a
// half-written file behind: the bytes go to a file without a name in the
// target's folder (O_TMPFILE), are flushed to disk and linked in at the
// commit (a new target directly, an existing one through a name that lives
// only between the link and the rename over it), so a reader (or a crash)
// sees either the old file or the new one and a killed save leaves nothing.
// Where the file system has no O_TMPFILE the bytes go to a named temporary
// file "<target>.tmp-<pid>-<n>-<hex>" beside the target; the next save of
// the same target removes those a killed writer left.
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

// As writeFileAtomically, for a file that can hold secrets: the new content
// ends with exactly `mode` (0600 for a user's secrets), whatever mode an
// older file of that name had, so a file made by an older version or copied
// in is narrowed by its next save rather than kept open to others. The mode
// is set before any byte is written.
bool writeFileAtomicallyWithMode(const std::filesystem::path& target, std::span<const uint8_t> bytes, mode_t mode,
                                 std::string* error = nullptr);
bool writeFileAtomicallyWithMode(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                                 std::string* error = nullptr);

// Opens a file that can hold secrets (a dump, a log of a link) as fopen
// does with `mode` ("w", "wb", "w+", "a", "ab", "a+"), creating it with mode
// 0600 whatever the umask and narrowing an existing one to 0600.
// nullptr on failure, with errno set.
std::FILE* openPrivateFile(const std::filesystem::path& path, const char* mode);

// Removes the temporary files of earlier saves of target whose writing
// process is gone (this user's only). Gives how many were removed.
size_t removeStaleTemporaries(const std::filesystem::path& target);

namespace test_hooks {
// Called with "opened", "written", "synced", "linked" (the unnamed file got
// its name) and "replaced" as an atomic write reaches each stage. Lets a
// test kill a writer at every stage. Not for production use.
void setAtomicWriteStageHook(std::function<void(std::string_view stage)> hook);
// Makes atomic writes take the named temporary file, as on a file system
// without O_TMPFILE.
void setAtomicWriteNamedTemporaries(bool on);
// Called after each chunk an atomic write puts into its temporary file, with
// the bytes written so far. Lets a test stop a writer in the middle of a save.
// Not for production use; pass an empty function to remove it.
void setAtomicWriteProgressHook(std::function<void(uint64_t written)> hook);
}  // namespace test_hooks

}  // namespace velmora
