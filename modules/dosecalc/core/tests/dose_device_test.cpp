// The three instrument actions against the simulated gamma instrument on a
// pty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "corehelp/shared_files.h"
#include "dosecalc/dose_device.h"
#include "test_support.h"
#include "velsim/gamma_instrument.h"
#include "velsim/transport.h"

namespace dosecalc {
namespace {

// Maps COM7 to the simulator's pty in the host settings file, then copies the node's version and
// addresses into the header, so the actions take the same route as with a real port.
class DoseDevice : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VELMORA_DATA_DIR", dir.path().c_str(), 1);
    std::filesystem::create_directories(corehelp::HostSettingsFile().parent_path());
    gamma.installOn(*node);
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = 115200;
    header.version = node->version;
    header.address1 = node->address1;
    header.address2 = node->address2;
  }
  // Members are destroyed in reverse order, so the pty goes before the instrument and the node it
  // serves.
  velmora::testsupport::TempDir dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::gamma::GammaInstrument gamma;
  std::unique_ptr<velsim::PtyTransport> pty;
  DxbHeader header{};
};

// The bytes 00 01 01 2C are not symmetric, so a reply read in the wrong order would give
// 0x2C010100 and fail.
TEST_F(DoseDevice, ReadsTheDoseBigEndian) {
  gamma.dose = 0x0001012C;
  EXPECT_EQ(ReadDose(header, 0), std::optional<uint32_t>(0x0001012C));
  gamma.dose = 300;
  EXPECT_EQ(ReadDose(header, 0), std::optional<uint32_t>(300));
}

// A partial reply must give nullopt, not a number pieced together from the bytes that came.
TEST_F(DoseDevice, AShortReplyIsAFailure) {
  gamma.cutDoseReplyTo = 3;
  EXPECT_EQ(ReadDose(header, 0), std::nullopt);
}

TEST_F(DoseDevice, ClearSendsFourZeroBytes) {
  gamma.dose = 77;
  EXPECT_TRUE(ClearDose(header, 0));
  EXPECT_EQ(gamma.clears, 1);
  EXPECT_EQ(gamma.dose, 0u);
  gamma.refuseClear = true;
  EXPECT_FALSE(ClearDose(header, 0));
  // Still 1 from the first call, so the refused clear changed nothing.
  EXPECT_EQ(gamma.clears, 1);
}

TEST_F(DoseDevice, ShutDownThenSilence) {
  EXPECT_TRUE(ShutDown(header, 0));
  EXPECT_TRUE(gamma.shutDown);
  // The instrument is off: nothing answers, and the wait ends.
  EXPECT_EQ(ReadDose(header, 0), std::nullopt);
}

TEST_F(DoseDevice, NoInstrumentOnThePort) {
  // A port mapped to a device that is not there.
  std::ofstream(corehelp::HostSettingsFile(), std::ios::app) << "COM8=" << (dir.path() / "no-tty").string() << "\r\n";
  // The settings were opened for appending, so COM7 stays mapped and only this port number leads
  // to the missing device.
  header.serialPort = 8;
  EXPECT_EQ(ReadDose(header, 0), std::nullopt);
  EXPECT_FALSE(ClearDose(header, 0));
  EXPECT_FALSE(ShutDown(header, 0));
}

}  // namespace
}  // namespace dosecalc
