// COM numbers from config.ini and from the ttys the system lists, on a
// made-up sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "linkhelp/serial_port.h"
#include "linkhelp/serial_port_map.h"
#include "platform/folders.h"

using namespace linkhelp;
namespace fs = std::filesystem;

namespace {

// Builds a fresh tree for each test and points the map's sources at it, so the machine's real ttys
// and config play no part.
class SerialPortMapTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = *velmora::makeTempFolder("lh-serialmap");
    sys = root / "sys";
    fs::create_directories(sys / "bus-platform" / "platform");
    fs::create_directories(sys / "bus-pnp" / "pnp");
    addTty("ttyS0", "platform");  // an empty 8250 slot: not listed
    addTty("ttyS1", "pnp");
    addTty("ttyUSB0", "usb-serial");
    addTty("ttyACM0", "usb");
    addTty("ttyUSB10", "usb-serial");
    fs::create_directories(sys / "ttyUSB1");  // no device behind it
    fs::create_directories(sys / "tty0" / "device");  // not a serial port kind
    // Just a path so far: the file does not exist until writeConfig() runs, and the tests of
    // unmapped ports rely on that.
    sources.configIni = root / "config.ini";
    sources.sysClassTty = sys;
    sources.devDir = "/fakedev";
  }
  void TearDown() override { fs::remove_all(root); }

  void addTty(const std::string& name, const std::string& subsystem) {
    fs::create_directories(sys / name / "device");
    // As in real sysfs, the link's target ends in the subsystem's name. Ttys of one subsystem
    // share the target folder.
    fs::path target = sys / ("bus-" + subsystem) / subsystem;
    fs::create_directories(target);
    fs::create_directory_symlink(target, sys / name / "device" / "subsystem");
  }
  // Opening truncates the file, so a second call replaces the earlier config. The temporary stream
  // closes at the end of the statement, before a map reads the file.
  void writeConfig(const std::string& text) { std::ofstream(sources.configIni, std::ios::binary) << text; }

  fs::path root, sys;
  SerialPortMap::Sources sources;
};

TEST_F(SerialPortMapTest, MappedPortsKeepTheirNumbersAndTheSystemsKeepTheirPlaces) {
  // Two lines count: COM7 and the lower-case, spaced com3. The COM1 line sits in another section,
  // 300 is too high, one path is relative and COMX has no number.
  writeConfig(
      "[General]\r\nCOM1=/dev/ignored\r\n"
      "[Serial_Ports]\r\n"
      "COM7=/fakedev/ttyUSB0\r\n"
      "com3 = /dev/pts/9\r\n"
      "COM300=/dev/too-high\r\n"
      "COM2=relative/path\r\n"
      "COMX=/dev/x\r\n");
  auto ports = SerialPortMap(sources).ports();
  std::vector<std::pair<uint32_t, std::string>> got;
  for (auto& p : ports) got.emplace_back(p.number, p.path);
  // ttyS1, ttyUSB0, ttyUSB10, ttyACM0 are the system's 1..4; ttyUSB0 is
  // mapped away (2 stays free), ttyUSB10's 3 went to a mapping, so it takes
  // the lowest number left over.
  std::vector<std::pair<uint32_t, std::string>> want = {
      {1, "/fakedev/ttyS1"},
      {3, "/dev/pts/9"},
      {4, "/fakedev/ttyACM0"},
      {5, "/fakedev/ttyUSB10"},
      {7, "/fakedev/ttyUSB0"},
  };
  // ttyUSB10 gets 5, not 2: 1, 3, 4 and 7 are in use, and 2 is held back although no port carries
  // it.
  EXPECT_EQ(got, want);
  EXPECT_EQ(SerialPortMap(sources).pathOf(4), "/fakedev/ttyACM0");
  EXPECT_FALSE(SerialPortMap(sources).pathOf(2).has_value());
}

TEST_F(SerialPortMapTest, MappingAPortMovesNoOtherPort) {
  auto numbers = [&] {
    std::map<std::string, uint32_t> byPath;
    for (auto& p : SerialPortMap(sources).ports()) byPath[p.path] = p.number;
    return byPath;
  };
  // Must come before the first writeConfig(), since the lambda reads the sources anew at each
  // call.
  auto before = numbers();
  const std::vector<std::string> configs = {
      "[serial_ports]\nCOM7=/fakedev/ttyUSB0\n",
      "[serial_ports]\nCOM200=/fakedev/ttyS1\nCOM9=/dev/pts/4\n",
      "[serial_ports]\nCOM1=/fakedev/ttyS1\n",
  };
  for (const auto& config : configs) {
    writeConfig(config);
    auto after = numbers();
    for (auto& [path, number] : before) {
      // The search is for the full path, so a config naming ttyUSB0 does not excuse ttyUSB10 from
      // the check.
      if (config.find(path) != std::string::npos) continue;  // the mapped one
      // A port missing from `after` reads as 0, which equals no port number, so a lost port fails
      // here too.
      EXPECT_EQ(after[path], number) << path << " with " << config;
    }
  }
}

TEST_F(SerialPortMapTest, WithoutAConfigTheSystemsPortsStartAtOne) {
  auto ports = SerialPortMap(sources).ports();
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].number, 1u);
  EXPECT_EQ(ports[0].path, "/fakedev/ttyS1");
  EXPECT_EQ(ports[3].number, 4u);
}

TEST_F(SerialPortMapTest, EnumerationIsAscendingAndBoundedByCapacity) {
  writeConfig("[serial_ports]\nCOM5=/dev/a\nCOM2=/dev/b\n");
  uint32_t numbers[3] = {};
  // Two mapped and four system ports compete for three slots; the return value is the count
  // stored, not the total.
  EXPECT_EQ(CSerialPort::EnumSerialPorts(numbers, 3, SerialPortMap(sources)), 3u);
  EXPECT_EQ(numbers[0], 1u);
  EXPECT_EQ(numbers[1], 2u);
  EXPECT_EQ(numbers[2], 3u);
}

}  // namespace
