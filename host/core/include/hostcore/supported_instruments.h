#pragma once
// The supported-instrument table and the radio-type table, read from the
// "instr_lookup" tables of general.tpf and the driver packages in
// "Additional/", completed by the driver list "Driver.lib".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "hostcore/packages.h"

namespace hostcore {

inline constexpr char kDriverListName[] = "Driver.lib";

struct RadioTypeInfo {
  uint32_t id = 0;
  int32_t type = 0;
  char name[128] = {};
};

// Where an instrument's picture comes from: the image file that the "fw"
// entry of its driver package names, or else the host's own picture resource.
struct PictureSource {
  uint32_t id = 0;              // the normalised id
  std::filesystem::path file;   // set when the entry uses its driver package
  int resource = 0;             // set otherwise
};

// The image list and the pictures are the UI's; this Qt-free table reaches
// them through these hooks.
//
// IconLoader: appends image `imageNumber` of the 48 x 48 bitmap strip `file`
// to the host's instrument image list and returns the index it gets there;
// nullopt (unreadable file, no such image, list full) leaves `icon` as read.
using IconLoader = std::function<std::optional<uint8_t>(const std::filesystem::path& file, int imageNumber)>;
// PictureLoader: makes the picture of a source; null when there is none. The
// table keeps what it returns alive until the tables are loaded again or the
// table goes, so the `picture` addresses stay good that long.
using PictureLoader = std::function<std::shared_ptr<void>(const PictureSource& source)>;

class SupportedInstruments {
public:
  SupportedInstruments(std::filesystem::path programFolder, PackageReader reader);

  // Empties both tables, adds the all-zero entry of id 0, reads general.tpf
  // and every "*.tpf" of "Additional/" (in name order); returns the number of
  // table entries.
  size_t LoadSupportedInstruments();
  void ReadSupportedInstruments(const std::filesystem::path& package);
  // Makes the `picture` of every entry through the picture loader (none set:
  // every picture stays null).
  void LoadInstrumentPictures();

  // Set before LoadSupportedInstruments; without an icon loader every `icon`
  // stays as the table reads it.
  void SetIconLoader(IconLoader loader) { iconLoader_ = std::move(loader); }
  void SetPictureLoader(PictureLoader loader) { pictureLoader_ = std::move(loader); }

  // The entry of an id, adding an all-zero one when it is missing.
  InputModuleExtra& Entry(uint32_t id);
  const InputModuleExtra* Find(uint32_t id) const;
  // The entry's icon for the normalised id, 1 when that is 0.
  uint8_t IconIndexForId(uint32_t id);
  // The picture of the id's entry (the id as given, unlike the icon); for an
  // id that is not supported, the picture of the id-0 entry.
  void* PictureForId(uint32_t id);
  const RadioTypeInfo* FindRadioType(uint32_t id) const;

  const std::map<uint32_t, InputModuleExtra>& table() const { return table_; }
  const std::map<uint32_t, RadioTypeInfo>& radioTypes() const { return radioTypes_; }
  const std::filesystem::path& programFolder() const { return programFolder_; }
  const PackageReader& reader() const { return reader_; }

  // The command-line rewrite of the driver list from general.tpf: 0 or 259.
  int RewriteDriverList();

private:
  std::filesystem::path programFolder_;
  PackageReader reader_;
  std::map<uint32_t, InputModuleExtra> table_;
  std::map<uint32_t, RadioTypeInfo> radioTypes_;
  IconLoader iconLoader_;
  PictureLoader pictureLoader_;
  std::vector<std::shared_ptr<void>> pictures_;  // what the entries' `picture` point at
};

// A file named by a table, relative to the program folder: either separator
// splits it, and each part passes the file-name sanitiser, so the result
// stays inside the folder.
std::filesystem::path ProgramRelativePath(const std::filesystem::path& programFolder, const std::string& relative);

// The host's picture resource number for a normalised id (120 for ids not
// listed).
int PictureResourceForId(uint32_t normalisedId);

}  // namespace hostcore
