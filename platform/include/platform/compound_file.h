#pragma once
// Structured storage: compound files (storages holding streams and further
// storages) as the project files of the suite use them.
//
// The whole tree is held in memory: open() loads it (a stream the file holds
// in one piece stays where it is in the file's bytes, which the tree keeps
// while any such stream is in it), the calls below change it, and commit()
// writes the complete file to a temporary file beside the target, flushes it
// and renames it over the target. A crash during a save therefore leaves the
// previous file as it was; nothing on disk changes before commit().
//
// Element names follow the compound-file rules: 1 to 31 UTF-16 units, none of
// '/', '\', ':', '!', and they compare without regard to ASCII case.
//
// One CompoundFile (with its StorageRefs) belongs to one thread at a time;
// different files may be used on different threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class StorageError {
  None,
  NotFound,          // no file, or no element of that name
  NotACompoundFile,  // the file is not a compound file or is damaged
  InvalidName,       // empty, a forbidden character, or not UTF-8
  NameTooLong,       // more than 31 UTF-16 units
  WrongKind,         // a stream where a storage was asked for, or the reverse
  TooLarge,          // a stream or file beyond the limits below
  TooDeep,           // storages nested deeper than kMaxDepth
  IoError,           // reading or writing the file failed
};

enum class ElementKind { Storage, Stream };

struct StorageElement {
  std::string name;
  ElementKind kind = ElementKind::Stream;
  uint64_t size = 0;  // bytes of a stream; 0 for a storage
};

namespace detail {
struct CompoundNode;
struct CompoundState;
}  // namespace detail

// One storage of an open compound file. Cheap to copy. A handle to a storage
// that was deleted (or replaced) meanwhile still works but changes nothing
// that is committed.
class StorageRef {
public:
  const std::string& name() const;  // "" for the root
  // The elements in the order they were loaded or created.
  std::vector<StorageElement> elements() const;
  std::optional<ElementKind> kindOf(std::string_view name) const;

  std::optional<StorageRef> openStorage(std::string_view name) const;
  // A new, empty storage; an element of that name (and all it holds) is
  // replaced.
  std::optional<StorageRef> createStorage(std::string_view name);
  // The whole stream.
  std::optional<std::vector<uint8_t>> readStream(std::string_view name) const;
  // Creates or replaces the stream with these bytes.
  bool writeStream(std::string_view name, std::span<const uint8_t> bytes);
  // Deletes a stream or a storage with all it holds.
  bool remove(std::string_view name);

private:
  friend class CompoundFile;
  StorageRef(std::shared_ptr<detail::CompoundState> state, std::shared_ptr<detail::CompoundNode> node)
      : state_(std::move(state)), node_(std::move(node)) {}
  std::shared_ptr<detail::CompoundState> state_;
  std::shared_ptr<detail::CompoundNode> node_;
};

class CompoundFile {
public:
  static constexpr uint64_t kMaxStreamBytes = 1ull << 30;
  static constexpr uint64_t kMaxFileBytes = 4ull << 30;
  static constexpr size_t kMaxDepth = 64;
  static constexpr size_t kMaxElements = 100000;
  static constexpr size_t kMaxNameUnits = 31;

  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // Loads an existing compound file; commit() writes back to the same path.
  // nullptr on failure, with the reason in error/message when given.
  static std::unique_ptr<CompoundFile> open(const std::filesystem::path& path, StorageError* error = nullptr,
                                            std::string* message = nullptr);
  // Loads a compound file from bytes in memory; commit() writes to path.
  static std::unique_ptr<CompoundFile> fromBytes(std::span<const uint8_t> bytes, const std::filesystem::path& path,
                                                 StorageError* error = nullptr, std::string* message = nullptr);
  // A new, empty compound file for path. Nothing is written before commit(),
  // which then replaces whatever file is at the path.
  static std::unique_ptr<CompoundFile> create(const std::filesystem::path& path);

  const std::filesystem::path& path() const;
  StorageRef root();

  // Writes the whole tree (see the top of this file). On failure the file at
  // the path is unchanged.
  bool commit();
  // The file as commit() would write it.
  std::optional<std::vector<uint8_t>> serialize();
  // Puts the elements of every storage in the order open() gives them when
  // it reads the committed file back, so that changes made after this call
  // commit to the same bytes as the same changes made to a file that was
  // committed and opened again.
  void orderAsLoaded();

  // What the last failing call on this file or its StorageRefs reported.
  StorageError lastError() const;
  const std::string& lastErrorText() const;

  // A name is valid when it is UTF-8, 1..31 UTF-16 units and free of the
  // characters the format forbids.
  static StorageError checkName(std::string_view name);

private:
  CompoundFile();
  // None when the bytes may be a compound file within the limits; else why not.
  static StorageError checkFile(std::span<const uint8_t> bytes, std::string* message);
  // Loads the tree from the file's bytes (checkFile has passed them), which
  // its streams then refer to.
  static std::unique_ptr<CompoundFile> load(std::shared_ptr<const std::vector<uint8_t>> file,
                                            const std::filesystem::path& path, StorageError* error,
                                            std::string* message);
  std::shared_ptr<detail::CompoundState> state_;
};

const char* toString(StorageError e);

}  // namespace velmora
