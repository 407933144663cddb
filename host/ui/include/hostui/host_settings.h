#pragma once
// The host's settings in config.ini (the suite's data folder), read when the main
// window is made and partly written back when it goes; the paths of the
// settings, language and dump files; the gathering of the per-device dumps.
#include <cstdint>
#include <filesystem>
#include <string>

#include "corehelp/dxb_header.h"

namespace hostui {

struct HostSettings {
  int languageId = 0;
  // [window_info]
  int maximum = 0;
  int posX = 100, posY = 100, posWidth = 800, posHeight = 600;
  // [format]
  std::string dateFormat;  // the user's short date picture by default
  std::string timeFormat = "HH:mm:ss";
  // [system]
  std::string helpPath;
  uint8_t debug = 0;
  // [com_config]
  int32_t baudRate = 19200;
  int autoBaudRate = 1;
  std::string comPort = "COM1";
  uint16_t tcpPort = 9800;
  std::string clientAddress = "127.0.0.1";
  int useUnitSv = 0;
  // [HJW]
  std::string serverUrl;
  std::string caFile;
};

// Host part of the update service's address; the path is fixed.
inline constexpr const char* kDefaultServerUrl = "http://update.velmora.com/soap/soap.service.php";

// The short date picture of the user's locale, in the d/M/y letters the
// date formats use.
std::string UserShortDateFormat();

// Every key of the table, a missing file or key giving its default.
HostSettings ReadHostSettings(const std::filesystem::path& configFile, const std::filesystem::path& programFolder);

// The link header the com_port text and the baud rate stand for.
DxbHeader LinkFromSettings(const HostSettings& s);
// The text of a link as com_port holds it.
std::string LinkText(const DxbHeader& link);

struct WindowPlacement {
  bool minimized = false;
  bool maximized = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The write-back at exit: [window_info] unless minimised, [com_config] (com_port
// only for a serial, USB or drive link), [format]. A file that cannot be
// written is passed over.
void WriteHostSettings(const std::filesystem::path& configFile, const HostSettings& s, const DxbHeader& link,
                       const WindowPlacement& placement);

// The program's path with its extension replaced by "_LANG.ini"; only the
// file name is looked at for the extension.
std::filesystem::path LanguageFilePath(const std::filesystem::path& programPath);

// Starts dump.txt afresh with the local date "yyyy/mm/dd" as its line.
bool RecreateDumpFile(const std::filesystem::path& dumpFile);
// Appends every per-device dump ("*_dump.txt") of the folder to its dump.txt
// (the folder of corehelp::DumpFile in the program), each followed by a
// line break, and deletes it. A file that cannot be read stays for the next
// exit. Returns how many were gathered.
int GatherDeviceDumps(const std::filesystem::path& folder);

}  // namespace hostui
