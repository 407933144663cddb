#include "hostcore/project_save.h"

#include "platform/text.h"

namespace hostcore {

bool SaveProject(const std::filesystem::path& target, const ProjectPaths& paths, ModuleHost& modules,
                 const InstrumentInfoToGet& record, const StationTopology& topology) {
  std::error_code ec;
  bool inPlace = !paths.current.empty() && std::filesystem::exists(target, ec) &&
                 std::filesystem::equivalent(target, paths.current, ec);
  bool moved = false;
  if (!inPlace && !paths.temp.empty() && std::filesystem::exists(paths.temp, ec)) {
    // rename() replaces an existing target in one step.
    std::filesystem::rename(paths.temp, target, ec);
    moved = !ec;
  }
  if (!WriteProjectGeneral(target, record, topology, !inPlace && !moved)) return false;
  return modules.SaveModules(velmora::utf8ToUtf16(target.string()));
}

}  // namespace hostcore
