#pragma once
// A project file held open in memory for the length of one save and shared
// by the host and its module plug-ins in this process. While the host holds
// a file for a path, a module that opens that path for its storages works on
// the held tree instead of loading the file, and its commit leaves the write
// to the host, which writes the file once when every module is done. So a
// save of many modules writes the file once, and a save that fails anywhere
// leaves the file on disk as it was.
//
// The registry lives in this shared library because the host and every
// plug-in load the one copy of it; in a static library each plug-in would
// carry a registry of its own and never see the host's.
//
// The held tree is used on the thread that saves (the host's user-interface
// thread); the registry itself may be asked from any thread.
#include <filesystem>

namespace velmora {
class CompoundFile;
}

#pragma GCC visibility push(default)
namespace corehelp {

class HeldProjectFile {
public:
  // Holds `file` for the path it commits to until destroyed; nothing is
  // written by holding or by letting go. A second holder of the same path
  // is refused (held() is then false).
  explicit HeldProjectFile(velmora::CompoundFile& file);
  ~HeldProjectFile();
  HeldProjectFile(const HeldProjectFile&) = delete;
  HeldProjectFile& operator=(const HeldProjectFile&) = delete;

  bool held() const { return held_; }
  // Whether a user of the held tree changed it and gave up without
  // committing: its half-made changes are in the tree, so the tree must not
  // be written.
  bool spoiled() const;

private:
  std::filesystem::path key_;
  bool held_ = false;
};

// The file held for this path, or nullptr when none is.
velmora::CompoundFile* FindHeldProjectFile(const std::filesystem::path& path);
// Marks the file held for this path as spoiled (see HeldProjectFile).
void SpoilHeldProjectFile(const std::filesystem::path& path);

}  // namespace corehelp
#pragma GCC visibility pop
