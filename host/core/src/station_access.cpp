#include "hostcore/station_access.h"

#include <cstring>
#include <system_error>

#include "platform/folders.h"

namespace fs = std::filesystem;

namespace hostcore {

int ReadStationFiles(station::COmbrel2& model) {
  if (int rc = model.ReadSystemSys()) return rc;
  if (int rc = model.ReadControllerSys()) return rc;
  if (int rc = model.ReadCradleSys()) return rc;
  return model.ReadInstrumentSys();
}

namespace {

StationPart PartOf(const station::FileStructure& f) {
  StationPart p;
  p.header = f.header;
  p.recordSize = f.recordSize;
  p.records = f.records;
  return p;
}

void SetCount(StationPart& p) { p.setHeaderU32(32, static_cast<uint32_t>(p.count())); }

// The serial number text of a station record: up to its first zero byte
// within 16 bytes.
std::string SerialText(const uint8_t* record) {
  return std::string(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), 16));
}

}  // namespace

void BuildTopologyFromStation(station::COmbrel2& reader, StationTopology& t, bool fromFolder) {
  t.clear();
  StationPart sys;
  sys.header = reader.system().header;
  sys.recordSize = kSlotMapRecordSize;
  if (reader.system().count() > 0)
    sys.records.assign(reader.system().records.begin(), reader.system().records.begin() + kSlotMapRecordSize);
  t.system = std::move(sys);
  t.controllers = PartOf(reader.controller());
  t.cradles = PartOf(reader.cradle());
  StationPart inst = PartOf(reader.instrument());
  for (const auto& part : reader.instrumentParts())
    inst.records.insert(inst.records.end(), part.records.begin(),
                        part.records.begin() + static_cast<std::ptrdiff_t>(part.count() * kStationRecordSize));
  SetCount(inst);
  t.instruments = std::move(inst);

  std::vector<SubModuleBlock> blocks(kSubModuleBlocks, FreshSubModuleBlock());
  for (int slot = 1; slot <= 10; ++slot) {
    uint32_t cradle = t.cradleIndex(slot), instrument = t.instrumentIndex(slot);
    if (!cradle || !instrument || instrument > t.instruments->count()) continue;
    const uint8_t* record = t.instruments->record(instrument - 1);
    std::string folder = SerialText(record);
    // Over a link the name goes to the station as it knows it; from a drive
    // it becomes a local folder name.
    if (fromFolder) folder = velmora::sanitizeFileName(folder);
    SubModuleBlock& block = blocks[static_cast<size_t>(slot - 1)];
    reader.ReadSubModuleSys(folder, block.data());
    std::memcpy(block.data() + 33, record, 16);
  }
  t.subModules = std::move(blocks);
}

std::vector<fs::path> DefaultDriveSearchRoots() { return {"/media", "/run/media", "/mnt"}; }

namespace {

// True when `path` is `base` or lies below it, compared by whole components
// of the lexically normal forms (no ".." can walk out).
bool WithinRoot(const fs::path& path, const fs::path& base) {
  fs::path p = path.lexically_normal(), b = base.lexically_normal();
  if (!p.is_absolute() || !b.is_absolute()) return false;
  auto pi = p.begin(), bi = b.begin();
  for (; bi != b.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // trailing separator of the base
    if (pi == p.end() || *pi != *bi) return false;
  }
  for (; pi != p.end(); ++pi)
    if (*pi == "..") return false;
  return true;
}

}  // namespace

std::optional<std::string> StationFolderOfDrive(const std::string& root, const std::vector<fs::path>& searchRoots) {
  if (root.empty()) return std::nullopt;
  bool inside = false;
  for (const auto& base : searchRoots)
    if (WithinRoot(root, base)) inside = true;
  if (!inside) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::nullopt;
  std::string folder = root;
  if (folder.back() != '/') folder.push_back('/');
  folder += kStationDriveFolder;
  if (folder.size() > 99) return std::nullopt;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace hostcore
