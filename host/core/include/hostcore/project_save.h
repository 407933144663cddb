#pragma once
// The save road of a project: the host's storage first, then every module
// that keeps data in the project file.
#include <filesystem>

#include "hostcore/module_host.h"
#include "hostcore/project_file.h"

namespace hostcore {

struct ProjectPaths {
  std::filesystem::path current;  // the project's own file; empty before the first save
  std::filesystem::path temp;     // the temporary project of a live detection
};

// Saves into target. Saving onto the project's own file rewrites "GENERAL" in
// place and leaves the modules' storages to their modules. Saving anywhere
// else makes target hold this project alone: the temporary project is moved
// there, or a new file replaces whatever was at target. True only when the
// host's storage was written and every module's SaveData succeeded.
bool SaveProject(const std::filesystem::path& target, const ProjectPaths& paths, ModuleHost& modules,
                 const InstrumentInfoToGet& record, const StationTopology& topology);

}  // namespace hostcore
