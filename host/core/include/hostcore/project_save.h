#pragma once
// The save road of a project: the host's storage first, then every module
// that keeps data in the project file.
#include <filesystem>
#include <functional>
#include <string>

#include "hostcore/module_host.h"
#include "hostcore/project_file.h"

namespace hostcore {

struct ProjectPaths {
  std::filesystem::path current;  // the project's own file; empty before the first save
  std::filesystem::path temp;     // the temporary project of a live detection
};

// Saves into target. Saving onto the project's own file rewrites "GENERAL" and
// keeps the modules' storages for their modules to rewrite. Saving anywhere
// else makes target hold this project alone: a copy of the project's own
// file with all its storages (Save As of an opened or saved project), else
// what the temporary project holds (moved there: the temporary file is gone
// after a save that succeeded), else a new file, replaces whatever was at
// target.
//
// The whole save is one write: the file is held in memory while the host
// writes "GENERAL" and every module its storages (corehelp's
// HeldProjectFile), then written once. True only when all of that
// succeeded; otherwise nothing on disk changed, neither target nor the
// temporary project.
//
// When the file a copy would start from can no longer be read (removed, cut
// short, unreadable), target gets what is loaded alone and *othersLost is
// set after the save succeeded: the storages of that file could not be
// carried over. The project's own file that cannot be read is never
// replaced (false).
bool SaveProject(const std::filesystem::path& target, const ProjectPaths& paths, ModuleHost& modules,
                 const InstrumentInfoToGet& record, const StationTopology& topology, bool* othersLost = nullptr);
// The same with the modules' part given as a call that gets target's path
// (what ModuleHost::SaveModules does for the loaded modules).
bool SaveProject(const std::filesystem::path& target, const ProjectPaths& paths,
                 const std::function<bool(const std::u16string& path)>& saveModules,
                 const InstrumentInfoToGet& record, const StationTopology& topology, bool* othersLost = nullptr);

}  // namespace hostcore
