// The sensor list and the gas library transfer against the simulated
// second-generation instrument on a pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cfgpro/link_channel.h"
#include "cfgpro/sensor_list.h"
#include "cfgpro_fixtures.h"
#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "platform/folders.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;
using namespace cfgpro;
using velsim::cfgpro::CommandFault;
using velsim::cfgpro::ConfigInstrument;
using Fault = CommandFault::Kind;

namespace {

class InstrumentRoad : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("cfgpro-road").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    sim.Populate(3);
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    DxbHeader header{};
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = 115200;
    header.version = node->version;
    header.address1 = node->address1;
    header.address2 = node->address2;
    linkObject = std::make_unique<CDeviceLink>();
    channel = std::make_unique<LinkChannel>(*linkObject, ctx.revisions);
    link().SetDxbHeader(header);
    ASSERT_EQ(0, link().OpenDevice(nullptr, 0, 1));
    link().SetManualTotalTimeout(300);  // silence is a fault here, not slowness
    ctx.pages.sensorBranchItem = 1;
    ctx.pages.gasBranchItem = 2;
  }
  void TearDown() override {
    if (linkObject) link().CloseDevice();
    channel.reset();
    linkObject.reset();
    pty.reset();
    fs::remove_all(dir);
  }
  CDeviceLink& link() { return *linkObject; }
  LinkChannel& ch() { return *channel; }
  int Calls(uint16_t code) { return sim.calls.count(code) ? sim.calls[code] : 0; }
  // The device record after a list read into it.
  int ReadList() { return ReadSensorListInto(ctx, ch(), ctx.device); }

  fs::path dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  ConfigInstrument sim{node};
  std::unique_ptr<velsim::PtyTransport> pty;
  config_controls::FakeControlView view;
  CfgproContext ctx{test::MakeInstrument(ConfigInstrument::kFamilyId), view};
  // Made once the data folder is set: the link reads its settings then.
  std::unique_ptr<CDeviceLink> linkObject;
  std::unique_ptr<LinkChannel> channel;

};

TEST_F(InstrumentRoad, SensorListIsReadIntoTheDeviceRecordOnly) {
  ctx.work.Sensors.push_back(test::MakeSensor(0x77, 1, 9));
  sim.sensors[2].crossCal = {2, 1, 5, 0, 0, 1, 0, 7, 6, 0, 0, 0, 2, 9};
  ASSERT_EQ(0, ReadList());
  ASSERT_EQ(3u, ctx.device.Sensors.size());
  const StruSensor& s = ctx.device.Sensors[1];
  EXPECT_EQ("Sensor 1", s.NameA);
  EXPECT_EQ("S1001", s.SerialA);
  EXPECT_EQ(1u, s.Socket());
  EXPECT_EQ(0x10, s.IdHigh());
  EXPECT_EQ(2, s.IdLow());
  EXPECT_EQ(0x87u, s.Get(sensor::LimitMask));
  // A cf limit brings a calibration reference for the socket.
  ASSERT_EQ(1u, ctx.device.Gas.calRefs.size());
  EXPECT_EQ(1u, ctx.device.Gas.calRefs[0].Get(calref::Index));
  EXPECT_EQ(0x100u, ctx.device.Get(SensorExtraField(1, sensor_extra::AutoRangeThreshold)));
  EXPECT_EQ(10u, ctx.device.Get(SensorExtraField(1, sensor_extra::AutoRangeDf)));
  EXPECT_EQ(1u, ctx.device.Get(SensorExtraField(1, sensor_extra::AutoRangeDp)));
  ASSERT_TRUE(ctx.device.Sensors[2].CrossCal);
  EXPECT_EQ(2, ctx.device.Sensors[2].CrossCal->gas_crosscal_size());
  EXPECT_EQ(256u, ctx.device.Sensors[2].CrossCal->gas_crosscal(0).cfvalue());
  EXPECT_EQ(2u, ctx.device.Gas.igtTables.size());
  EXPECT_EQ(2u, ctx.device.Gas.bottles.size()) << "the bottle count is asked first";
  ASSERT_EQ(1u, ctx.work.Sensors.size()) << "the work record keeps what the user loaded";
  EXPECT_EQ(9u, ctx.work.Sensors[0].Socket());
}

TEST_F(InstrumentRoad, SocketMasksInBothForms) {
  sim.Populate(2);
  sim.sensors[1].socket = 15;
  for (bool five : {true, false}) {
    sim.fiveByteMask = five;
    ASSERT_EQ(0, ReadList());
    // The 3-byte form holds sockets 0..7 only.
    ASSERT_EQ(five ? 2u : 1u, ctx.device.Sensors.size()) << five;
    EXPECT_EQ(0u, ctx.device.Sensors[0].Socket());
    if (five) EXPECT_EQ(15u, ctx.device.Sensors[1].Socket());
  }
}

struct FormatCase {
  const char* what;
  uint8_t revision;  // of 0x4042: 3 gives the long form
  uint8_t format;
  uint16_t limitMask;
  int result;
  uint32_t dataLen, df, decimals, limitsAfter;
};

TEST_F(InstrumentRoad, FormatReplies) {
  const FormatCase cases[] = {
      {"short 0x45", 2, 0x45, 0x0007, 0, 2, 10, 2, 0x0007},
      {"short with bit 7", 2, 0x8A, 0x0007, 517, 0, 0, 0, 0},
      {"short df code 4", 2, 0x11, 0x0007, 517, 0, 0, 0, 0},
      {"long, lowlow and highhigh cut off", 3, 0x45, 0x03FF, 0, 2, 10, 2, 0x00FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.revisions.Clear();
    link().Reset();
    node->revisions[0x4042] = c.revision;
    ctx.pages.commands.SensorDataFormatCmd = static_cast<int>(c.revision << 16 | 0x4042);
    for (auto& s : sim.sensors) {
      s.format = c.format;
      s.limitMask = c.limitMask;
    }
    ASSERT_EQ(c.result, ReadList());
    if (c.result) continue;
    const StruSensor& s = ctx.device.Sensors[0];
    EXPECT_EQ(c.dataLen, s.DataLen());
    EXPECT_EQ(c.df, s.Df());
    EXPECT_EQ(c.decimals, static_cast<uint32_t>(s.DecimalPoint()));
    EXPECT_EQ(c.limitsAfter, s.Get(sensor::LimitMask));
  }
}

TEST_F(InstrumentRoad, ListFaultsGiveTheirCodes) {
  struct Case {
    const char* what;
    uint16_t code;
    CommandFault fault;
    int result;
  } cases[] = {
      {"list silent", 0x404A, {Fault::Silence}, 770},
      {"list cut", 0x404A, {Fault::Cut, 1, 2}, 517},
      {"id refused", 0x4040, {Fault::Refuse, 2}, 770},
      {"id cut", 0x4040, {Fault::Cut, 1, 1}, 517},
      {"empty name", 0x4041, {Fault::Empty}, 517},
      {"empty serial", 0x4046, {Fault::Empty, 3}, 517},
      {"format cut", 0x4042, {Fault::Cut, 1, 3}, 517},
      {"optional ones may fail", 0x405B, {Fault::Refuse}, 0},
      {"cross calibration may fail", 0x2626, {Fault::Silence}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.faults = {{c.code, c.fault}};
    sim.calls.clear();
    EXPECT_EQ(c.result, ReadList());
  }
  sim.faults.clear();
  node->registerCommand(0x404A, [](velsim::Node&, const velsim::Request&) {
    return velsim::Reply::ok({17, 0xFF, 0xFF, 0xFF, 0xFF});
  });
  sim.calls.clear();
  EXPECT_EQ(517, ReadList()) << "count 17";
  EXPECT_EQ(0, Calls(0x4040)) << "nothing read after it";
}

TEST_F(InstrumentRoad, CompareBeforeWriting) {
  ASSERT_EQ(0, ReadList());
  ctx.work.Sensors = ctx.device.Sensors;
  EXPECT_EQ(0, ReadAndCompareSensorList(ctx, ch(), true));
  // Units go to the sockets of the work record.
  ctx.work.Sensors[0].Set(sensor::UnitId, 7);
  EXPECT_EQ(0, SetSensorUnits(ctx, ch()));
  EXPECT_EQ(7, sim.SensorAt(0)->unit);
  sim.faults[0x2232] = {Fault::Refuse};
  EXPECT_EQ(770, SetSensorUnits(ctx, ch()));
  sim.faults.clear();
  ctx.work.Sensors[0].Set(sensor::UnitId, 0);
  sim.SensorAt(0)->unit = 0;
  sim.sensors[1].serial = "S9999";
  EXPECT_EQ(529, ReadAndCompareSensorList(ctx, ch(), true));
  EXPECT_EQ(0, ReadAndCompareSensorList(ctx, ch(), false)) << "another instrument of the model";
  sim.sensors[1].serial = "S1001";
  sim.sensors[1].socket = 4;
  EXPECT_EQ(529, ReadAndCompareSensorList(ctx, ch(), false));
  sim.sensors[1].socket = 1;
  sim.sensors.pop_back();
  EXPECT_EQ(529, ReadAndCompareSensorList(ctx, ch(), false));
}

// --- gas library

TEST_F(InstrumentRoad, LibraryHeaderEqualToTheWorkingOneSparesTheTable) {
  CGasInfo& lib = ctx.device.Gas;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, &ctx.work.Gas));
  EXPECT_GT(Calls(0x20A1), 200) << "227 records of 144 bytes in 128-byte packets";
  ASSERT_EQ(227u, lib.gasTable.size());
  EXPECT_EQ("Gas 130", RecordName(lib.gasTable[130].bytes()));
  ctx.work.Gas = lib;
  sim.calls.clear();
  CGasInfo again;
  ASSERT_EQ(0, again.ReadItem(ch(), 0x207D, 0, &ctx.work.Gas));
  EXPECT_EQ(0, Calls(0x20A1));
  EXPECT_EQ("Gas 130", RecordName(again.gasTable[130].bytes()));
  // Any byte of the header, reserved ones too, makes it read again.
  sim.header[60] = 1;
  ASSERT_EQ(0, again.ReadItem(ch(), 0x207D, 0, &ctx.work.Gas));
  EXPECT_GT(Calls(0x20A1), 200);
}

TEST_F(InstrumentRoad, GasTableThatDoesNotFitFallsBackToTheBuiltInOne) {
  struct Case {
    const char* what;
    uint8_t lamp;
    uint16_t sizeInHeader;
    CommandFault fault;
    bool builtIn;
  } cases[] = {
      {"size mismatch, lamp 3", 3, 130, {}, true},
      {"size mismatch, lamp 7", 7, 130, {}, true},
      {"no last mark", 3, 144, {Fault::NoLastMark}, true},
      {"table cut off", 3, 144, {Fault::Refuse, 50}, true},
      {"whole", 3, 144, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.header[32] = c.lamp;
    sim.SetHeader(227, c.sizeInHeader);
    sim.faults = {{0x20A1, c.fault}};
    sim.calls.clear();
    CGasInfo lib;
    EXPECT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, nullptr)) << "the header alone decides";
    CGasInfo expected;
    expected.headerBlock = lib.headerBlock;
    expected.ResetToBuiltInTable();
    EXPECT_EQ(c.builtIn, lib.gasTable1 == expected.gasTable1);
  }
  // A few bytes past total x size are accepted.
  sim.faults.clear();
  sim.SetHeader(227, 144);
  sim.gasTable.resize(sim.gasTable.size() + 100);
  CGasInfo lib;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, nullptr));
  EXPECT_EQ(227u, lib.gasTable.size());
}

TEST_F(InstrumentRoad, CustomGasesBothWays) {
  CGasInfo& lib = ctx.work.Gas;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, nullptr));
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207C, 0));
  EXPECT_EQ("Custom 5", RecordName(lib.customGas2[5].bytes()));
  EXPECT_EQ("Custom 5", RecordName(lib.customGas1[5].bytes()));
  lib.customGas2[3].SetNarrow(gasrec::Name, "Mine");
  lib.customGas2[3].data()[143] = 0xEE;
  sim.writes.clear();
  ASSERT_EQ(0, lib.WriteItem(ch(), 0x227C, 0));
  ASSERT_EQ(16u, sim.writes[0x227C].size()) << "a 144-byte record goes in two packets";
  const auto& second = sim.writes[0x227C][7];
  EXPECT_EQ(133u, second.size());
  EXPECT_EQ(1, second[1]);
  EXPECT_EQ(0, sim.writes[0x227C][6][1]);
  EXPECT_EQ(0xEE, second[4 + 14]) << "15 record bytes in the second";
  EXPECT_EQ(0, second[4 + 15]);
  EXPECT_EQ(lib.customGas2[3].bytes()[143], sim.customGas[3][143]);
  EXPECT_EQ("Mine", std::string(reinterpret_cast<const char*>(sim.customGas[3].data())));

  // No end mark: the read fails instead of running on.
  sim.faults[0x207C] = {Fault::NoLastMark};
  EXPECT_EQ(770, lib.ReadItem(ch(), 0x207C, 0));
  sim.faults[0x207C] = {Fault::Cut, 1, 3};
  EXPECT_EQ(770, lib.ReadItem(ch(), 0x207C, 0));
}

TEST_F(InstrumentRoad, CalibrationReferenceBlocks) {
  ASSERT_EQ(0, ReadList());
  CGasInfo& lib = ctx.device.Gas;
  for (int k = 0; k < 8; ++k) {
    sim.SensorAt(1)->calRefBlocks[k].assign(k == 7 ? 176 : 172, static_cast<uint8_t>(0x40 + k));
  }
  sim.packetSize = 200;  // each block in one last packet
  sim.SensorAt(1)->calRefIndex = 4;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x4078, 1));
  EXPECT_EQ(5u, lib.calRefs[0].Get(calref::CalRefIndex));
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x407D, 1));
  // The last block had 176 bytes: the second form, padded to 180.
  EXPECT_EQ(1u, lib.calRefs[0].Get(calref::FormFlag));
  const uint8_t* b2 = lib.calRefs[0].data() + calref::kBlocksB + calref::kBlockBSize * 7;
  EXPECT_EQ(0x47, b2[175]);
  EXPECT_EQ(0, b2[176]);
  EXPECT_EQ(0, b2[179]);
  // A socket without a reference costs nothing.
  sim.calls.clear();
  EXPECT_EQ(0, lib.ReadItem(ch(), 0x407D, 0));
  EXPECT_EQ(0, Calls(0x407D));
  EXPECT_EQ(0, lib.WriteItem(ch(), 0x4278, 1));
  EXPECT_EQ(4, sim.SensorAt(1)->calRefIndex);
  // Gas lists.
  sim.myGasList[2] = {3, 0x01, 0x02};
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x4079, 0));
  EXPECT_EQ(0x0102, lib.my_gas_list[16] | lib.my_gas_list[17] << 8);
  EXPECT_EQ(3, lib.my_gas_list[20]);
  sim.myGasList = {};
  ASSERT_EQ(0, lib.WriteItem(ch(), 0x4279, 0));
  EXPECT_EQ((std::array<uint8_t, 3>{3, 1, 2}), sim.myGasList[2]);
  sim.faults[0x4079] = {Fault::Cut, 4, 2};
  EXPECT_EQ(770, lib.ReadItem(ch(), 0x4079, 0));
}

TEST_F(InstrumentRoad, GasBottles) {
  node->revisions[0x5010] = 2;
  node->revisions[0x5011] = 2;
  CGasInfo& lib = ctx.device.Gas;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x5010, 255));
  EXPECT_EQ(2u, lib.bottles.size());
  const uint32_t mode2 = 2u << 16 | 0x5010;
  ASSERT_EQ(0, lib.ReadItem(ch(), mode2, 1));
  const GasBottle& b = lib.bottles[1];
  EXPECT_EQ(1u, b.Get(bottle::GasCount));
  EXPECT_EQ(51u, b.Get({bottle::GasOffset(0), 4})) << "host order";
  EXPECT_EQ(20u, b.Get({bottle::GasOffset(0) + 63, 2}));
  EXPECT_EQ(0x20u, b.Get({bottle::MatchOffset(0, 0), 4}));
  ASSERT_EQ(2u, lib.bottleDates.size());
  EXPECT_EQ(2025, lib.bottleDates[1].wYear);
  // And back: the instrument gets what it gave, the year as 25.
  const auto before = sim.bottles[1].gases;
  lib.bottleDates[1].wYear = 2031;
  ASSERT_EQ(0, lib.WriteItem(ch(), 2u << 16 | 0x5011, 1));
  EXPECT_EQ(before, sim.bottles[1].gases);
  EXPECT_EQ(31, sim.bottles[1].date[0]);
  ASSERT_EQ(1u, sim.writes[0x5011].size());
  EXPECT_EQ(88u + 17 + 3, sim.writes[0x5011][0].size());

  struct Case {
    const char* what;
    CommandFault fault;
  } faults[] = {
      {"wrong echo", {Fault::WrongEcho}},
      {"gas data cut inside the type", {Fault::Cut, 1, 60}},
      {"match record cut", {Fault::Cut, 1, 100}},
      {"date cut", {Fault::Cut, 1, 90 + 17 + 1}},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.what);
    sim.faults[0x5010] = c.fault;
    EXPECT_EQ(770, lib.ReadItem(ch(), mode2, 0));
  }
  sim.faults.clear();
  // Bottle 2 of 2: the list is resized, then the read fails.
  sim.bottles.resize(2);
  lib.bottles.resize(5);
  EXPECT_EQ(770, lib.ReadItem(ch(), mode2, 2));
  EXPECT_EQ(2u, lib.bottles.size());
  // Mode 2 without a date for the bottle is refused before sending.
  lib.bottleDates.clear();
  sim.writes.clear();
  EXPECT_EQ(770, lib.WriteItem(ch(), 2u << 16 | 0x5011, 0));
  EXPECT_TRUE(sim.writes[0x5011].empty());
  EXPECT_EQ(0xFFFF, lib.ReadItem(ch(), 0x2150, 0));
  EXPECT_EQ(0xFFFF, lib.WriteItem(ch(), 0x2242, 0));
}

}  // namespace
