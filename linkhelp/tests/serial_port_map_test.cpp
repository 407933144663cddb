// COM numbers from config.ini and from the ttys the system lists, on a
// made-up sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "linkhelp/serial_port.h"
#include "linkhelp/serial_port_map.h"
#include "platform/folders.h"

using namespace linkhelp;
namespace fs = std::filesystem;

namespace {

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
    sources.configIni = root / "config.ini";
    sources.sysClassTty = sys;
    sources.devDir = "/fakedev";
  }
  void TearDown() override { fs::remove_all(root); }

  void addTty(const std::string& name, const std::string& subsystem) {
    fs::create_directories(sys / name / "device");
    fs::path target = sys / ("bus-" + subsystem) / subsystem;
    fs::create_directories(target);
    fs::create_directory_symlink(target, sys / name / "device" / "subsystem");
  }
  void writeConfig(const std::string& text) { std::ofstream(sources.configIni, std::ios::binary) << text; }

  fs::path root, sys;
  SerialPortMap::Sources sources;
};

TEST_F(SerialPortMapTest, MappedPortsFirstThenTheSystemsAfterThem) {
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
  std::vector<std::pair<uint32_t, std::string>> want = {
      {3, "/dev/pts/9"},
      {7, "/fakedev/ttyUSB0"},
      {8, "/fakedev/ttyS1"},
      {9, "/fakedev/ttyUSB10"},
      {10, "/fakedev/ttyACM0"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(SerialPortMap(sources).pathOf(8), "/fakedev/ttyS1");
  EXPECT_FALSE(SerialPortMap(sources).pathOf(2).has_value());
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
  EXPECT_EQ(CSerialPort::EnumSerialPorts(numbers, 3, SerialPortMap(sources)), 3u);
  EXPECT_EQ(numbers[0], 2u);
  EXPECT_EQ(numbers[1], 5u);
  EXPECT_EQ(numbers[2], 6u);
}

}  // namespace
