#include "hostcore/project_save.h"

#include "corehelp/held_project.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace hostcore {
namespace {

bool Same(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::exists(a, ec) && std::filesystem::equivalent(a, b, ec);
}

// The tree the save starts from: target's own file; else a copy of the
// project's file (every storage of an opened or saved project goes along,
// also those of station instruments whose modules are not loaded now); else
// the temporary project of a live detection; else a new file. nullptr when
// target is the project's file and it cannot be read, so that nothing is
// replaced by a save that would lose what it holds; one that is no compound
// file any more holds nothing to keep and starts afresh. A copy whose source can
// no longer be read (removed, cut short, unreadable) starts from a new file,
// since target holds nothing of the project yet, and says so in
// `othersLost`: what is loaded is saved, the rest is not carried over.
std::unique_ptr<velmora::CompoundFile> StartingTree(const std::filesystem::path& target, const ProjectPaths& paths,
                                                    bool& fromTemp, bool& othersLost) {
  std::error_code ec;
  const bool inPlace = Same(target, paths.current) || Same(target, paths.temp);
  fromTemp = false;
  othersLost = false;
  velmora::StorageError err = velmora::StorageError::None;
  std::unique_ptr<velmora::CompoundFile> file;
  if (inPlace) {
    file = velmora::CompoundFile::open(target, &err);
    if (file) return file;
    // Only a file that is not there or not a compound file (cut short, say)
    // starts afresh: nothing of it can be carried over.
    if (err != velmora::StorageError::NotFound && err != velmora::StorageError::NotACompoundFile) return nullptr;
    othersLost = true;
    return velmora::CompoundFile::create(target);
  }
  std::filesystem::path source;
  if (!paths.current.empty()) {
    source = paths.current;
  } else if (!paths.temp.empty() && std::filesystem::exists(paths.temp, ec)) {
    source = paths.temp;
    fromTemp = true;
  }
  if (source.empty()) return velmora::CompoundFile::create(target);
  auto bytes = velmora::readWholeFile(source, velmora::CompoundFile::kMaxFileBytes);
  if (bytes.status == velmora::FileReadStatus::Ok) file = velmora::CompoundFile::fromBytes(bytes.bytes, target, &err);
  if (file) return file;
  othersLost = true;
  return velmora::CompoundFile::create(target);
}

}  // namespace

bool SaveProject(const std::filesystem::path& target, const ProjectPaths& paths,
                 const std::function<bool(const std::u16string& path)>& saveModules,
                 const InstrumentInfoToGet& record, const StationTopology& topology, bool* othersLost) {
  bool fromTemp = false, lost = false;
  if (othersLost) *othersLost = false;
  auto file = StartingTree(target, paths, fromTemp, lost);
  if (!file) return false;
  {
    corehelp::HeldProjectFile hold(*file);
    if (!hold.held()) return false;  // another save of this file is under way
    if (!WriteProjectGeneral(file->root(), record, topology)) return false;
    const bool modulesSaved = !saveModules || saveModules(velmora::utf8ToUtf16(target.string()));
    // A module that failed, or changed the tree and gave up, leaves the file
    // on disk as it was.
    if (!modulesSaved || hold.spoiled()) return false;
  }
  if (!file->commit()) return false;
  if (othersLost) *othersLost = lost;
  if (fromTemp) {
    std::error_code ec;
    std::filesystem::remove(paths.temp, ec);
  }
  return true;
}

bool SaveProject(const std::filesystem::path& target, const ProjectPaths& paths, ModuleHost& modules,
                 const InstrumentInfoToGet& record, const StationTopology& topology, bool* othersLost) {
  return SaveProject(
      target, paths, [&modules](const std::u16string& path) { return modules.SaveModules(path); }, record, topology,
      othersLost);
}

}  // namespace hostcore
