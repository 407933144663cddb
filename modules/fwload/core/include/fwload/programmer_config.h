#pragma once
// Which programmer upgrades an instrument, and with which switches: the "fw"
// table of the driver package or of programmer.tpf beside the host.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fwload {

// InitModule's answer when no usable programmer is configured.
constexpr int kResultNoProgrammer = 259;
constexpr int kDefaultCommPortCtrlId = 1006;
// Texts are cut to what the module's fixed buffers held.
constexpr size_t kMaxSettingChars = 99;

// The instrument id as the module compares it: the model byte alone when only
// one of bytes 2 and 3 is set, else the id without the bits 0x80F0.
uint32_t NormaliseInstrumentId(uint32_t id);
// The form the programmer table is keyed by: as above, and an id still above
// 255 loses its low 16 bits.
uint32_t ProgrammerTableId(uint32_t id);

// Which of the three configured command lines a firmware part uses.
enum class CommandLineKind { Application, Sensor, Wireless };

struct ProgrammerSettings {
  // UTF-8; at most kMaxSettingChars characters each.
  std::string cmdlineApplication;
  std::string cmdlineSensor;
  std::string cmdlineWireless;
  bool mergedFirmware = false;
  int programmerId = 0;
  std::string displayName;
  std::string exe;
  int commPortCtrlId = kDefaultCommPortCtrlId;
};

// Picks the instrument's entry, the firmware range covering firmwareNumber and
// the programmer item from the table's XML text. False for any miss.
bool ParseProgrammerTable(std::string_view xml, uint32_t instrumentId, uint32_t firmwareNumber,
                          ProgrammerSettings& out);

// Reads the "fw" entry from the driver package (driverPackage relative to
// hostFolder, '\' or '/' separated; empty when the instrument has none),
// falling back to hostFolder/programmer.tpf, and parses it. On success
// *programmerPath is the executable's path in hostFolder/Programmer, or
// empty when the table's name is not one plain file name (the name comes
// from a package); whether it exists is not asked here.
// 0, or kResultNoProgrammer when the table has no entry for the instrument.
int ReadProgrammerSettings(const std::filesystem::path& hostFolder, std::string_view driverPackage,
                           uint32_t instrumentId, uint32_t firmwareNumber, ProgrammerSettings& out,
                           std::filesystem::path* programmerPath);
// The same with the executable looked for in programmerFolder (the module's
// own "Programmer" folder).
int ReadProgrammerSettings(const std::filesystem::path& hostFolder, const std::filesystem::path& programmerFolder,
                           std::string_view driverPackage, uint32_t instrumentId, uint32_t firmwareNumber,
                           ProgrammerSettings& out, std::filesystem::path* programmerPath);

// The executable in programmerFolder for a name from a package, or nullopt
// when the name is not one plain component or no such executable file is
// there (asked when the programmer is started).
std::optional<std::filesystem::path> ResolveProgrammerExe(const std::filesystem::path& programmerFolder,
                                                          std::string_view exe);

}  // namespace fwload
