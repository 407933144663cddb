#pragma once
// "COM n" numbers and the device files they stand for. The host's config.ini
// (in the suite's common data folder) maps numbers to paths in its
// [serial_ports] section, e.g. COM7=/dev/ttyUSB0; the serial devices the
// system shows (ttyS, ttyUSB, ttyACM) that no entry names are numbered by
// their place in the system's list (ttyS, then ttyUSB, then ttyACM, each by
// its index) from 1, counting the mapped ones too, so their numbers do not
// change when a port is mapped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace linkhelp {

struct SerialPortEntry {
  uint32_t number = 0;  // 1..255
  std::string path;
};

class SerialPortMap {
public:
  struct Sources {
    std::filesystem::path configIni;                      // empty: no mapped ports
    std::filesystem::path sysClassTty = "/sys/class/tty";  // where the system lists its ttys
    std::filesystem::path devDir = "/dev";
  };
  // the host's config.ini in the suite's data folder and the live system.
  static Sources systemSources();

  explicit SerialPortMap(Sources sources = systemSources());

  // Every port, ascending by number; read afresh on each call.
  std::vector<SerialPortEntry> ports() const;
  std::optional<std::string> pathOf(uint32_t number) const;

private:
  std::vector<SerialPortEntry> mapped() const;
  std::vector<std::string> enumerated() const;

  Sources sources_;
};

// How a port is shown to a user: "COM7 - /dev/ttyUSB0", or "COM7" when
// no device stands behind the number.
std::string SerialPortLabel(uint32_t number, const std::string& path);
std::string SerialPortLabel(uint32_t number, const SerialPortMap& map = SerialPortMap());

// Why a port did not open, for a user to act on: the port with its device
// and the reason behind `err` (an errno of open(); 0 when no device stands
// behind the number), e.g. "COM7 - /dev/ttyUSB0: permission denied; the
// user must be in the "dialout" group".
std::string SerialOpenProblem(uint32_t number, const std::optional<std::string>& path, int err);

}  // namespace linkhelp
