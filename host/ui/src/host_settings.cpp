/*
 * Loads the host's settings from an ini file, saves part of them back, and looks after the dump
 * files. Each key that is missing falls back to a default worked out here, some from the system or
 * the program folder. The serial link travels as text: LinkFromSettings parses the saved port into
 * a DxbHeader, and LinkText turns a header back into text for WriteHostSettings. The language,
 * help path, debug flag, server URL and CA file are read but not written back here.
 */
#include "hostui/host_settings.h"

#include "platform/atomic_file.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <system_error>
#include <vector>

#include "corehelp/input_parameters.h"
#include "corehelp/shared_files.h"
#include "linkhelp/serial_port_map.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace hostui {

namespace fs = std::filesystem;
namespace ini = velmora::ini;

std::string UserShortDateFormat() {
  std::string f = QLocale::system().dateFormat(QLocale::ShortFormat).toStdString();
  return f.empty() ? "yyyy/MM/dd" : velmora::cutToUtf16Units(f, 24);
}

namespace {

// The user's guide, relative to the program folder.
constexpr char kGuideFile[] = "guide/index.html";

// The config file is itself one of the map's sources. A first port numbered 3 gives "COM3"; with
// no ports at all the answer is "COM1".
std::string FirstSerialPort(const fs::path& config) {
  linkhelp::SerialPortMap::Sources sources = linkhelp::SerialPortMap::systemSources();
  sources.configIni = config;
  auto ports = linkhelp::SerialPortMap(sources).ports();
  return ports.empty() ? "COM1" : "COM" + std::to_string(ports.front().number);
}

}  // namespace

HostSettings ReadHostSettings(const fs::path& config, const fs::path& programFolder) {
  HostSettings s;
  s.languageId = ini::getInt(config, "language", "language_id", 0);
  s.maximum = ini::getInt(config, "window_info", "maximum", 0);
  s.posX = ini::getInt(config, "window_info", "pos_x", 100);
  s.posY = ini::getInt(config, "window_info", "pos_y", 100);
  s.posWidth = ini::getInt(config, "window_info", "pos_width", 800);
  s.posHeight = ini::getInt(config, "window_info", "pos_height", 600);
  s.dateFormat = ini::getString(config, "format", "date", UserShortDateFormat(), 24);
  s.timeFormat = ini::getString(config, "format", "time", "HH:mm:ss", 24);
  // The user's guide ships beside the program.
  std::string programDir = programFolder.string();
  while (!programDir.empty() && programDir.back() == '/') programDir.pop_back();
  // Trailing slashes were stripped above, so "/opt/x/" gives "/opt/x/guide/index.html" without a
  // double slash.
  s.helpPath = ini::getString(config, "system", "helppath", programDir + "/" + kGuideFile, 260);
  s.debug = static_cast<uint8_t>(ini::getInt(config, "system", "_DEBUG_", 0));
  s.baudRate = ini::getInt(config, "com_config", "baudrate", 19200);
  s.autoBaudRate = ini::getInt(config, "com_config", "auto_baudrate", 1);
  // Until the user chooses, the port is the first one that exists.
  s.comPort = ini::getString(config, "com_config", "com_port", FirstSerialPort(config), 520);
  s.tcpPort = static_cast<uint16_t>(ini::getInt(config, "com_config", "tcp_port", 9800));
  s.clientAddress = ini::getString(config, "com_config", "client_address", "127.0.0.1", 1024);
  s.useUnitSv = ini::getInt(config, "com_config", "use_unit_sv", 0);
  s.serverUrl = velmora::cutToBytes(ini::getString(config, "HJW", "ServerURL", kDefaultServerUrl), 1024);
  std::string folder = programFolder.string();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  s.caFile = velmora::cutToBytes(ini::getString(config, "HJW", "CAFile", folder + "/cert/cacert.pem"), 260);
  return s;
}

DxbHeader LinkFromSettings(const HostSettings& s) {
  DxbHeader h = corehelp::dxbDefault();
  std::u16string text = velmora::utf8ToUtf16(s.comPort);
  // The parser takes a writable pointer, so it gets a copy; the two extra zero units terminate the
  // text.
  std::vector<char16_t> buffer(text.size() + 2, 0);
  std::copy(text.begin(), text.end(), buffer.begin());
  InputParameters_ParseParameters(&h, buffer.data());
  // Set after parsing, so the baudrate setting wins over any rate the port text may have given.
  h.baudRate = s.baudRate;
  return h;
}

std::string LinkText(const DxbHeader& link) {
  // Zero-filled, so the text reads as empty if nothing is written to it.
  char16_t text[256] = {};
  InputParameters_ToString(&link, text, 256);
  return velmora::utf16ToUtf8(text);
}

void WriteHostSettings(const fs::path& config, const HostSettings& s, const DxbHeader& link,
                       const WindowPlacement& p) {
  // One write for the whole group: the window closes on it, and each key
  // written on its own would be a full atomic rewrite of the file.
  std::deque<std::string> numbers;  // stable while entries point into it
  // A deque does not move its elements when it grows at the end. In a vector, short strings would
  // move with their characters and the views handed out earlier would dangle.
  auto num = [&numbers](long v) -> std::string_view { return numbers.emplace_back(std::to_string(v)); };
  std::vector<ini::Entry> e;
  // A minimized window writes nothing here, so the last saved placement stays. A maximized one
  // writes only the flag, which keeps the normal position and size for when it is restored.
  if (!p.minimized) {
    if (p.maximized) {
      e.push_back({"window_info", "maximum", "1"});
    } else {
      e.push_back({"window_info", "pos_x", num(p.x)});
      e.push_back({"window_info", "pos_y", num(p.y)});
      e.push_back({"window_info", "pos_width", num(p.width)});
      e.push_back({"window_info", "pos_height", num(p.height)});
      e.push_back({"window_info", "maximum", "0"});
    }
  }
  // Kept in a named string so that it lives until writeStrings has run. Transports from
  // DXB_TRANSPORT_STATION upward leave the saved port as it was.
  const std::string port = link.transport < DXB_TRANSPORT_STATION ? LinkText(link) : std::string();
  if (link.transport < DXB_TRANSPORT_STATION) e.push_back({"com_config", "com_port", port});
  e.push_back({"com_config", "baudrate", num(s.baudRate)});
  e.push_back({"com_config", "auto_baudrate", num(s.autoBaudRate)});
  e.push_back({"com_config", "use_unit_sv", num(s.useUnitSv)});
  e.push_back({"com_config", "client_address", s.clientAddress});
  e.push_back({"com_config", "tcp_port", num(s.tcpPort)});
  e.push_back({"format", "date", s.dateFormat});
  e.push_back({"format", "time", s.timeFormat});
  ini::writeStrings(config, e);
}

fs::path LanguageFilePath(const fs::path& programPath) {
  // Cutting at the last dot of the whole path would cut inside a folder name
  // such as "/opt/velmora-2.1/bin/VEL2"; only the file name has an extension.
  std::string name = programPath.filename().string();
  // "VEL2.exe" and "VEL2" both become "VEL2_LANG.ini" in the program's folder.
  auto dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return programPath.parent_path() / (name + "_LANG.ini");
}

bool RecreateDumpFile(const fs::path& dumpFile) {
  // The dumps hold every byte of the links: they are the user's alone.
  std::FILE* f = velmora::openPrivateFile(dumpFile, "w+");
  if (!f) return false;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0, hence the two additions.
  std::fprintf(f, "%04d/%02d/%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::fclose(f);
  return true;
}

int GatherDeviceDumps(const fs::path& folder) {
  std::FILE* out = velmora::openPrivateFile(folder / corehelp::kDumpFileName, "a+");
  if (!out) return 0;
  // The names are collected before any file is removed, so the folder does not change while it is
  // being walked.
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (corehelp::IsDeviceDumpFileName(it->path().filename().string()) && it->is_regular_file(ec))
      files.push_back(it->path());
  }
  // Directory order is unspecified; sorting by path makes the order in the gathered file
  // repeatable.
  std::sort(files.begin(), files.end());
  int gathered = 0;
  for (const auto& file : files) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) continue;  // left for the next exit
    char chunk[1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) std::fwrite(chunk, 1, n, out);
    // Separates this dump from the next one, even when it did not end in a line break.
    std::fputc('\n', out);
    std::fclose(in);
    fs::remove(file, ec);
    ++gathered;
  }
  std::fclose(out);
  return gathered;
}

}  // namespace hostui
