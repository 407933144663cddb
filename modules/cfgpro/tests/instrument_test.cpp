// The sensor list and the gas library transfer against the simulated
// second-generation instrument on a pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cfgpro/comm_threads.h"
#include "cfgpro/link_channel.h"
#include "cfgpro/operations.h"
#include "cfgpro/sensor_list.h"
#include "cfgpro_fixtures.h"
#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"
#include "modkit/sensor_tables.h"

namespace fs = std::filesystem;
using namespace cfgpro;
using velsim::cfgpro::CommandFault;
using velsim::cfgpro::ConfigInstrument;
using velsim::cfgpro::SimSensor;
using Fault = CommandFault::Kind;

namespace {

// Joins a simulated instrument to the real link code: sim answers on node, node is served through
// a pty, and the link opens the pty's other end as serial port COM7. Tests change sim or node, run
// an operation over ch(), and compare the record with what the simulator saw.
class InstrumentRoad : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("cfgpro-road").value();
    // This has to come before the settings file is written and before the link is made, since both
    // go by the data folder.
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    sim.Populate(3);
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    // Maps COM7 to the pty, which is the port number given in the header below. The stream is a
    // temporary, so the file is written and closed by the end of the statement, before the link
    // reads it.
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    DxbHeader header{};
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = 115200;
    // Version and addresses are copied from the node, so the link talks to the instrument the
    // simulator plays.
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
    // TearDown runs even if an ASSERT stopped SetUp early, and then there may be no link yet.
    if (linkObject) link().CloseDevice();
    // The channel was made from *linkObject, so it goes first.
    channel.reset();
    linkObject.reset();
    pty.reset();
    fs::remove_all(dir);
  }
  CDeviceLink& link() { return *linkObject; }
  LinkChannel& ch() { return *channel; }
  // Looks before it indexes, so asking for a code that was not called adds no entry to the map.
  int Calls(uint16_t code) { return sim.calls.count(code) ? sim.calls[code] : 0; }
  // Plain items are the node's own: what reached it since the mark.
  int NodeCalls(uint16_t code) {
    auto all = node->seen();
    // The mark is limited to the present length, which keeps the start of the range valid even if
    // the list has become shorter.
    return static_cast<int>(std::count(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end(), code));
  }
  // Starts a new count for both sources: the simulator's calls are cleared, while the node's list
  // is kept and its length remembered.
  void Mark() {
    sim.calls.clear();
    mark = node->seen().size();
  }
  size_t mark = 0;
  // The device record after a list read into it.
  int ReadList() {
    const int rc = ReadSensorListInto(ctx, ch(), ctx.device);
    node->settle();
    return rc;
  }

  fs::path dir;
  // Shared with the pty transport and used by sim, so it is declared before both. The same holds
  // for view, which ctx is built on.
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
  // A marker in the work record, with a socket the simulated instrument does not use. It must
  // still be there after the list was read into the device record.
  ctx.work.Sensors.push_back(test::MakeSensor(0x77, 1, 9));
  sim.sensors[2].crossCal = {2, 1, 5, 0, 0, 1, 0, 7, 6, 0, 0, 0, 2, 9};
  ASSERT_EQ(0, ReadList());
  ASSERT_EQ(3u, ctx.device.Sensors.size());
  const StruSensor& s = ctx.device.Sensors[1];
  EXPECT_EQ("Sensor 1", s.NameA);
  EXPECT_EQ("SNA10001F6", s.SerialA);
  EXPECT_EQ(1u, s.Socket());
  EXPECT_EQ(0x10, s.IdHigh());
  EXPECT_EQ(2, s.IdLow());
  EXPECT_EQ(0x87u, s.Get(sensor::LimitMask));
  // A cf limit brings a calibration reference for the socket.
  ASSERT_EQ(1u, ctx.device.Gas.calRefs.size());
  // The reference is found by its socket number, here 1, and not by its place in the list.
  EXPECT_EQ(1u, ctx.device.Gas.calRefs[0].Get(calref::Index));
  EXPECT_EQ(0xA00u, ctx.device.Get(SensorExtraField(1, sensor_extra::AutoRangeThreshold)));
  EXPECT_EQ(1u, ctx.device.Get(SensorExtraField(1, sensor_extra::AutoRangeDf)));
  EXPECT_EQ(1u, ctx.device.Get(SensorExtraField(1, sensor_extra::AutoRangeDp)));
  ASSERT_TRUE(ctx.device.Sensors[2].CrossCal);
  EXPECT_EQ(2, ctx.device.Sensors[2].CrossCal->gas_crosscal_size());
  EXPECT_EQ(256u, ctx.device.Sensors[2].CrossCal->gas_crosscal(0).cfvalue());
  EXPECT_EQ(2u, ctx.device.Gas.igtTables.size());
  EXPECT_EQ(2u, ctx.device.Gas.bottles.size()) << "the bottle count is asked first";
  ASSERT_EQ(1u, ctx.work.Sensors.size()) << "the work record keeps what the user loaded";
  EXPECT_EQ(9u, ctx.work.Sensors[0].Socket());
}

// A sensor whose socket the mask cannot express is left out, and the read still succeeds. The
// longer form runs first, so the second read must also shrink the list from two entries to one.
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
  // A df code in bits 4 to 2 makes 0x11 hold code 4, which is refused, and 0x45 hold code 1, read
  // as 10. In the last case the mask 0x03FF loses its two upper bits and becomes 0x00FF.
  const FormatCase cases[] = {
      {"short 0x45", 2, 0x45, 0x0007, 0, 2, 10, 2, 0x0007},
      {"short with bit 7", 2, 0x8A, 0x0007, 517, 0, 0, 0, 0},
      {"short df code 4", 2, 0x11, 0x0007, 517, 0, 0, 0, 0},
      {"long, lowlow and highhigh cut off", 3, 0x45, 0x03FF, 0, 2, 10, 2, 0x00FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Revisions are remembered once asked for, so the cache is emptied and the link reset before
    // the node reports another one. The command word carries the same revision in its upper half:
    // 3 gives 0x34042.
    ctx.revisions.Clear();
    link().Reset();
    node->revisions[0x4042] = c.revision;
    ctx.pages.commands.SensorDataFormatCmd = static_cast<int>(c.revision << 16 | 0x4042);
    for (auto& s : sim.sensors) {
      s.format = c.format;
      s.limitMask = c.limitMask;
    }
    ASSERT_EQ(c.result, ReadList());
    // A refused format ends the read with its code, so there is no sensor to look at.
    if (c.result) continue;
    const StruSensor& s = ctx.device.Sensors[0];
    EXPECT_EQ(c.dataLen, s.DataLen());
    EXPECT_EQ(c.df, s.Df());
    EXPECT_EQ(c.decimals, static_cast<uint32_t>(s.DecimalPoint()));
    EXPECT_EQ(c.limitsAfter, s.Get(sensor::LimitMask));
  }
}

// Two codes tell the failures apart: 770 when an answer does not come or is a refusal, 517 when it
// comes but is too short, empty or has an impossible count. The last two cases show commands that
// may fail without ending the read.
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
  // This handler takes the place of the simulator's for the rest of the test, so it comes last. A
  // count of 17 must be refused before the first sensor id is asked for.
  node->registerCommand(0x404A, [](velsim::Node&, const velsim::Request&) {
    return velsim::Reply::ok({17, 0xFF, 0xFF, 0xFF, 0xFF});
  });
  sim.calls.clear();
  EXPECT_EQ(517, ReadList()) << "count 17";
  EXPECT_EQ(0, Calls(0x4040)) << "nothing read after it";
}

TEST_F(InstrumentRoad, CompareBeforeWriting) {
  ASSERT_EQ(0, ReadList());
  // Makes both records equal, so that each later difference is one the test puts in.
  ctx.work.Sensors = ctx.device.Sensors;
  EXPECT_EQ(0, ReadAndCompareSensorList(ctx, ch(), true));
  // Units go to the sockets of the work record.
  ctx.work.Sensors[0].Set(sensor::UnitId, 7);
  EXPECT_EQ(0, SetSensorUnits(ctx, ch()));
  EXPECT_EQ(7, sim.SensorAt(0)->unit);
  sim.faults[0x2232] = {Fault::Refuse};
  EXPECT_EQ(770, SetSensorUnits(ctx, ch()));
  sim.faults.clear();
  // The unit is put back on both sides, so the next comparison can fail on the serial alone.
  ctx.work.Sensors[0].Set(sensor::UnitId, 0);
  sim.SensorAt(0)->unit = 0;
  sim.sensors[1].serial = "S9999";
  EXPECT_EQ(529, ReadAndCompareSensorList(ctx, ch(), true));
  // With false the serials are left out of the comparison, which lets a configuration go to
  // another instrument. Sockets and the number of sensors are still compared, as the two cases
  // after it show.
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
  // The table is 227 * 144 = 32688 bytes, which takes 256 packets of 128; the limit of 200 just
  // tells a full transfer from none.
  EXPECT_GT(Calls(0x20A1), 200) << "227 records of 144 bytes in 128-byte packets";
  ASSERT_EQ(227u, lib.gasTable.size());
  EXPECT_EQ("Gas 130", RecordName(lib.gasTable[130].bytes()));
  ctx.work.Gas = lib;
  sim.calls.clear();
  // A new object has no table of its own, so gas 130 can reach it only from the working library,
  // whose header is the same.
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
    // The call reports success even when the table was unusable and the built-in one took its
    // place. Passing nullptr gives it no working library to copy from, so the table is asked for
    // in each case.
    EXPECT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, nullptr)) << "the header alone decides";
    CGasInfo expected;
    // The expected table is reset from the header just read, so the lamp code in it picks the same
    // built-in table for both sides.
    expected.headerBlock = lib.headerBlock;
    expected.ResetToBuiltInTable();
    EXPECT_EQ(c.builtIn, lib.gasTable1 == expected.gasTable1);
  }
  // A few bytes past total x size are accepted.
  sim.faults.clear();
  sim.SetHeader(227, 144);
  // The table grows to 32788 bytes while the header still says 227 records of 144. The surplus
  // must not become another slot.
  sim.gasTable.resize(sim.gasTable.size() + 100);
  CGasInfo lib;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, nullptr));
  EXPECT_EQ(227u, lib.gasTable.size());
}

TEST_F(InstrumentRoad, CustomGasesBothWays) {
  CGasInfo& lib = ctx.work.Gas;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207D, 0, nullptr));
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x207C, 0));
  // One read fills both custom gas lists, the second format's and the first format's.
  EXPECT_EQ("Custom 5", RecordName(lib.customGas2[5].bytes()));
  EXPECT_EQ("Custom 5", RecordName(lib.customGas1[5].bytes()));
  lib.customGas2[3].SetNarrow(gasrec::Name, "Mine");
  // The last of the 144 bytes is marked to show that the whole record is sent.
  lib.customGas2[3].data()[143] = 0xEE;
  sim.writes.clear();
  ASSERT_EQ(0, lib.WriteItem(ch(), 0x227C, 0));
  ASSERT_EQ(16u, sim.writes[0x227C].size()) << "a 144-byte record goes in two packets";
  // Two packets per gas put the second packet of gas 3 at 3 * 2 + 1 = 7. It has 133 bytes, 4 in
  // front and 129 for data. The first packet took 129 bytes of the record, so 15 are left, and
  // byte 143 lands at data position 14. Byte 1 is the packet number within the record.
  const auto& second = sim.writes[0x227C][7];
  EXPECT_EQ(133u, second.size());
  EXPECT_EQ(1, second[1]);
  EXPECT_EQ(0, sim.writes[0x227C][6][1]);
  EXPECT_EQ(0xEE, second[4 + 14]) << "15 record bytes in the second";
  EXPECT_EQ(0, second[4 + 15]);
  EXPECT_EQ(lib.customGas2[3].bytes()[143], sim.customGas[3][143]);
  EXPECT_EQ("Mine", std::string(reinterpret_cast<const char*>(sim.customGas[3].data())));

  sim.faults[0x207C] = {Fault::Cut, 1, 3};
  EXPECT_EQ(770, lib.ReadItem(ch(), 0x207C, 0));
}

// A custom gas ends on its end mark or once a whole 144-byte record has
// come; the library header on its mark or once its 64 bytes have come. A
// short record without a mark fails instead of running on.
TEST_F(InstrumentRoad, CustomGasAndHeaderReadsEndOnTheirMarkOrTheirSize) {
  struct Case {
    const char* what;
    uint16_t code;
    size_t packet;       // data bytes per packet
    size_t customBytes;  // length of every simulated custom gas
    bool mark;
    int result;
    // Eight gases of 144 bytes take two packets of 128 each, so 16 exchanges, or 8 with packets of
    // 200. The short unmarked record costs a second request for the first gas and ends the read
    // there, so 2. The 64 header bytes take two packets of 32.
    int calls;  // exchanges of the read
  } cases[] = {
      {"custom gas, marked", 0x207C, 128, 144, true, 0, 16},
      {"custom gas, whole record unmarked", 0x207C, 128, 144, false, 0, 16},
      {"custom gas, whole record in one packet", 0x207C, 200, 144, false, 0, 8},
      {"custom gas, short record unmarked", 0x207C, 128, 100, false, 770, 2},
      {"custom gas, short record marked", 0x207C, 128, 100, true, 0, 8},
      {"header, marked", 0x207D, 128, 144, true, 0, 1},
      {"header, unmarked in one packet", 0x207D, 128, 144, false, 0, 1},
      {"header, unmarked in two packets", 0x207D, 32, 144, false, 0, 2},
  };
  // The working record holds the instrument's header: no gas table follows.
  std::memcpy(ctx.work.Gas.headerBlock.data(), sim.header.data(), sim.header.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.packetSize = c.packet;
    for (int k = 0; k < 8; ++k) {
      // Each gas gets its own fill byte and a name that ends in its number, so a record put in the
      // wrong slot would be noticed.
      sim.customGas[k].assign(c.customBytes, static_cast<uint8_t>(0x30 + k));
      sim.customGas[k][0] = 'G';
      sim.customGas[k][1] = static_cast<uint8_t>('0' + k);
      sim.customGas[k][2] = 0;
    }
    sim.faults.clear();
    if (!c.mark) sim.faults[c.code] = {Fault::NoLastMark};
    sim.calls.clear();
    CGasInfo lib;
    ASSERT_EQ(c.result, lib.ReadItem(ch(), c.code, 0, &ctx.work.Gas));
    EXPECT_EQ(c.calls, sim.calls[c.code]);
    if (c.result != 0) continue;
    if (c.code == 0x207C) {
      EXPECT_EQ("G7", RecordName(lib.customGas2[7].bytes()));
      // Looks at the last byte that was sent: index 143 for a whole record, 99 for one of 100
      // bytes.
      EXPECT_EQ(0x30 + 7, lib.customGas2[7].bytes()[std::min<size_t>(c.customBytes, 144) - 1]);
    } else {
      EXPECT_TRUE(std::equal(sim.header.begin(), sim.header.end(), lib.headerBlock.data()));
    }
  }
}

TEST_F(InstrumentRoad, CalibrationReferenceBlocks) {
  // The list read creates the calibration reference for socket 1, which the block reads below
  // fill. Without it they would have nothing to write to.
  ASSERT_EQ(0, ReadList());
  CGasInfo& lib = ctx.device.Gas;
  for (int k = 0; k < 8; ++k) {
    sim.SensorAt(1)->calRefBlocks[k].assign(k == 7 ? 176 : 172, static_cast<uint8_t>(0x40 + k));
  }
  sim.packetSize = 200;  // each block in one last packet
  sim.SensorAt(1)->calRefIndex = 4;
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x4078, 1));
  // The instrument counts the index from 0 and the library from 1: 4 is read as 5, and the write
  // further down sends it as 4 again.
  EXPECT_EQ(5u, lib.calRefs[0].Get(calref::CalRefIndex));
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x407D, 1));
  // The last block had 176 bytes: the second form, padded to 180.
  EXPECT_EQ(1u, lib.calRefs[0].Get(calref::FormFlag));
  // Points at the eighth block. Its fill byte is 0x40 + 7 = 0x47 up to byte 175, and bytes 176 to
  // 179 are the padding.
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
  // Emptied, so that the values checked after the write can only have come from it.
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
  // Index 255 stands for no bottle: it asks for the number of bottles and sizes the list, which
  // has to be done before a single bottle is read.
  ASSERT_EQ(0, lib.ReadItem(ch(), 0x5010, 255));
  EXPECT_EQ(2u, lib.bottles.size());
  // The upper half of the word chooses the form that also carries the bottle's date: 0x25010.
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
  const size_t matches = sim.bottles[1].gases[0][67];  // the gas's match records
  // One frame carries the whole bottle: 88 bytes, 17 for each match record, and 3 for the date.
  EXPECT_EQ(88u + 17 * matches + 3, sim.writes[0x5011][0].size());

  struct Case {
    const char* what;
    CommandFault fault;
  } faults[] = {
      {"wrong echo", {Fault::WrongEcho}},
      {"gas data cut inside the type", {Fault::Cut, 1, 60}},
      {"match record cut", {Fault::Cut, 1, 100}},
      {"date cut", {Fault::Cut, 1, 90 + 17 * matches + 1}},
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
  // 0xFFFF is the answer to a command that is not one of the library's items, which differs from
  // 770 for an exchange that failed.
  EXPECT_EQ(0xFFFF, lib.ReadItem(ch(), 0x2150, 0));
  EXPECT_EQ(0xFFFF, lib.WriteItem(ch(), 0x2242, 0));
}

}  // namespace

// --- the operations of the page on show, with recording item tables so
// that the road is tested apart from the items.
namespace {

// The table entries are plain functions, so what they see is collected in one global. clear
// assigns a new object and so also sets validateResult back to 1.
struct Seen {
  std::vector<uint32_t> parsed, shown, built, validated;
  int validateResult = 1;
  void clear() { *this = Seen{}; }
} seen;

int RecordReply(CfgproContext&, const uint8_t*, int, CModuleData*, int, int) {
  return 1;
}
int RecordShow(CfgproContext&, CModuleData*, const std::vector<int>*, int index, int) {
  seen.shown.push_back(static_cast<uint32_t>(index));
  return 1;
}
// Sends a fixed byte and the index of the entry, so what the node holds afterwards tells which
// entry was written last.
int RecordBuild(const CfgproContext&, CModuleData*, uint8_t* out, int* len, int, int index, int) {
  out[0] = 0xAB;
  out[1] = static_cast<uint8_t>(index);
  *len = 2;
  seen.built.push_back(static_cast<uint32_t>(index));
  return 1;
}
int RecordValidate(CfgproContext&, const std::vector<int>*, CModuleData*, int index, int, int) {
  seen.validated.push_back(static_cast<uint32_t>(index));
  return seen.validateResult;
}

// The tables are keyed by the reply code, which is the read command plus 0x100: an entry for
// 0x2060 is looked up under 0x2160. Write commands are used as they are. The comma in the loop
// bodies makes each code go into both tables.
ItemTables StubTables() {
  ItemTables t;
  for (uint16_t code : {0x2160, 0x2161, 0x217C, 0x2806})
    t.reply.Add(code, RecordReply), t.controls.Add(code, RecordShow);
  for (uint16_t code : {0x2260, 0x2261}) t.payload.Add(code, RecordBuild), t.validate.Add(code, RecordValidate);
  return t;
}

class PageOperations : public InstrumentRoad {
protected:
  void SetUp() override {
    InstrumentRoad::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it has to be asked
    // for here before the link is used.
    if (HasFatalFailure()) return;
    seen.clear();
    ctx.tables = &tables;
    // The operations are handed a link that is not open, so the record must hold the address and
    // the serial of the simulated instrument.
    ctx.record.link = link().header;
    char serial[32] = {};
    ASSERT_EQ(0, Linkhelp_GetSerialNumber(link().handle, serial, sizeof serial));
    std::snprintf(ctx.record.serial, sizeof ctx.record.serial, "%s", serial);
    ctx.record.accessMask = 0xFF;
    ASSERT_EQ(0, ReadList());
    // Equal sensor lists let the comparison at the start of each operation pass; tests that want
    // it to fail change the simulator.
    ctx.work.Sensors = ctx.device.Sensors;
    node->addItem(0x2060, 0x2260, {1, 2, 3});
    node->addItem(0x2061, 0x2261, {4});
    // Page 100: controls 101 and 103 shown, 102 hidden.
    for (int id : {101, 102, 103}) {
      config_controls::CtrlDesc d;
      d.kind = config_controls::CtrlKind::Edit;
      d.id = id;
      ctx.pages.controls.RegisterControl(view.Create(d), id, nullptr, id == 102 ? 0 : 5);
    }
    ctx.pages.controls.ShowPage(100, 0);
    ui.bridge = &bridge;
    // Each question is kept and answered at once with the value in answer, so no test waits for a
    // user.
    ui.ask = [this](RoadQuestion q) {
      questions.push_back(q);
      return answer;
    };
  }
  void Get(int cmd, const char* ctrls, std::vector<uint8_t> extra = {}) {
    ctx.pages.commands.AddGetCommand(101, cmd, ctrls, extra, 0, 0);
  }
  void Set(int cmd, const char* ctrls, std::vector<uint8_t> extra = {}) {
    ctx.pages.commands.AddSetCommand(101, cmd, ctrls, extra, 0, 0);
  }
  int Read() {
    CDeviceLink l;
    return ReadPageFromInstrument(ctx, l, ui);
  }
  int Write(int button = 0) {
    CDeviceLink l;
    return WritePageToInstrument(ctx, l, ui, button);
  }

  ItemTables tables = StubTables();
  DirectUiBridge bridge;
  RoadUi ui;
  std::vector<RoadQuestion> questions;
  int answer = kAnswerYes;
};

TEST_F(PageOperations, ReadTakesShownAndApplicableEntries) {
  Get(0x2060, "101");
  Get(0x2061, "102");          // hidden: neither read nor shown
  Get(0x2061, "101", {7});     // index past the three sensors
  Get(0x207C, "103");          // the gas library's own
  // The setup has already talked to the node; counting from here leaves that traffic out.
  Mark();
  ASSERT_EQ(0, Read());
  EXPECT_EQ(2, NodeCalls(0x2060)) << "its revision query and the read";
  EXPECT_EQ(0, NodeCalls(0x2061));
  EXPECT_GT(Calls(0x207C), 7);
  // Two entries were shown, 0x2060 and 0x207C, both for index 0. The hidden entry and the one for
  // index 7 left no trace.
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), seen.shown);
  EXPECT_EQ("Custom 2", RecordName(ctx.work.Gas.customGas2[2].bytes()));

  // A page without a command set reads nothing and is no error.
  ctx.pages.controls.ShowPage(900, 0);
  EXPECT_EQ(0, Read());
  EXPECT_EQ(0xFFFF, Write());
}

TEST_F(PageOperations, ChangedSensorsAskForADownloadAndTouchNothing) {
  Get(0x2060, "101");
  Set(0x2260, "101");
  // One serial differs from the work record, which is enough for both operations to ask the user
  // and stop. They return 0, so the question is the sign that nothing was transferred.
  sim.sensors[0].serial = "OTHER";
  Mark();
  EXPECT_EQ(0, Read());
  EXPECT_EQ(0, NodeCalls(0x2060));
  EXPECT_EQ(0, Write());
  EXPECT_EQ(0, Calls(0x2232)) << "no units for sensors the instrument does not hold";
  EXPECT_EQ(0, NodeCalls(0x2260));
  EXPECT_EQ((std::vector<RoadQuestion>{RoadQuestion::SensorsChanged, RoadQuestion::SensorsChanged}), questions);
  EXPECT_EQ(2u, bridge.take().size());
}

TEST_F(PageOperations, WriteValidatesFirstThenSendsBuiltPayloads) {
  Set(0x2260, "101");
  Set(0x2261, "102");  // hidden: not sent
  Set(0x2260, "101", {2});
  ASSERT_EQ(0, Write());
  // Two entries write the same item, for index 0 and then for index 2. The node keeps the last
  // one, so this also shows that they go out in the order they were added.
  EXPECT_EQ((std::vector<uint8_t>{0xAB, 2}), node->item(0x2060));
  // Still the value from the setup, since its entry belongs to a hidden control.
  EXPECT_EQ((std::vector<uint8_t>{4}), node->item(0x2061));
  EXPECT_EQ(3u, sim.writes[0x2232].size()) << "units for each sensor";
  Mark();
  seen.validateResult = 0;
  EXPECT_EQ(0, Write());
  EXPECT_EQ(0, NodeCalls(0x2260)) << "an invalid entry stops the write before anything is sent";
}

TEST_F(PageOperations, ButtonsNeedTheWriteRight) {
  Set(0x2260, "101");
  node->registerCommand(0x7468, [](velsim::Node&, const velsim::Request&) { return velsim::Reply::ok(); });
  ctx.record.accessMask = 0x01;
  Mark();
  EXPECT_EQ(0xFFFF, Write(kButtonCommand7468));
  EXPECT_EQ(0xFFFF, Write(kButtonUnitSwitch));
  EXPECT_EQ(0, NodeCalls(0x7468));
  // The mask goes from 0x01 to 0x03, so bit 0x02 is the right that lets the button through.
  ctx.record.accessMask = 0x03;
  EXPECT_EQ(0, Write(kButtonCommand7468));
  EXPECT_EQ(2, NodeCalls(0x7468)) << "its revision query and the command";
}

// The unit switch gives the chosen display unit to the sensors whose unit
// is one of the display-unit codes (0, 15, 49): the two ppm sensors (code
// 0), not the oxygen sensor in %VOL (code 1).
TEST_F(PageOperations, TheUnitSwitchReachesTheSensorsInADisplayUnit) {
  std::ifstream in(std::filesystem::path(VELMORA_DATA_GENERAL) / "unitcode", std::ios::binary);
  modkit::UnitTable::Builder ub;
  ASSERT_TRUE(ub.AddXml(std::string(std::istreambuf_iterator<char>(in), {})));
  ctx.units = std::move(ub).Build();
  ASSERT_EQ(3u, ctx.work.Sensors.size());
  // Checks what the rest of the test builds on: two sensors with unit code 0 and one with code 1.
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 1}),
            (std::vector<uint32_t>{ctx.work.Sensors[0].UnitId(), ctx.work.Sensors[1].UnitId(),
                                   ctx.work.Sensors[2].UnitId()}));
  config_controls::CtrlDesc d;
  d.kind = config_controls::CtrlKind::Combo;
  d.id = kControlUnitCombo;
  const auto combo = view.Create(d);
  ctx.pages.controls.RegisterControl(combo, kControlUnitCombo, nullptr, 5);
  // The combo was registered after the page had been shown, so the page is shown again to take it
  // in.
  ctx.pages.controls.ShowPage(100, 0);
  Set(0x2260, "101");
  view.AddString(combo, "ppm");
  view.AddString(combo, "ppb");
  view.SelectString(combo, "ppb");
  sim.writes.clear();
  ASSERT_EQ(0, Write(kButtonUnitSwitch));
  EXPECT_EQ(2, ctx.work.SensorDisplayUnit) << "ppb";
  // Each payload is a socket and a unit. Sockets 0 and 1 get unit 2, and nothing is sent for
  // socket 2.
  EXPECT_EQ((std::vector<velsim::Bytes>{{0, 2}, {1, 2}}), sim.writes[0x2232]);
  EXPECT_EQ(2, sim.SensorAt(0)->unit) << "the instrument holds the sent unit";
  EXPECT_EQ(1, sim.SensorAt(2)->unit) << "the oxygen sensor keeps %VOL";
}

TEST_F(PageOperations, GlanceSequenceIsBounded) {
  int sequenceReads = 0;
  node->registerCommand(0x4090, [](velsim::Node&, const velsim::Request& r) {
    // Indexes 0 and 1 name an item, and from 2 on the reply is empty of any, which ends the list
    // at two.
    if (r.payload.at(0) >= 2) return velsim::Reply::ok({0, 0, 0});
    velsim::Bytes b{1, 1};
    // A name without its end: cut to the field.
    for (int i = 0; i < 60; ++i) b.push_back('N');
    return velsim::Reply::ok(b);
  });
  node->registerCommand(0x4092, [&](velsim::Node&, const velsim::Request&) {
    ++sequenceReads;
    velsim::Bytes b{0};
    b.insert(b.end(), 64, 7);  // never the last block, never an end mark
    return velsim::Reply::ok(b);
  });
  ASSERT_EQ(0, RunSpecialCommand(ctx, 0x4192, ctx.work, ch(), 0));
  EXPECT_EQ(2u, ctx.work.GlanceItems.size());
  EXPECT_EQ(39u, ctx.work.GlanceItems[1].name.size());
  // Each reply adds 64 bytes and none says it is the last, so the read stops by itself at 4 * 64 =
  // 256 bytes. The names of 60 characters are cut to 39 in the same spirit.
  EXPECT_EQ(4, sequenceReads);
  EXPECT_EQ(256u, ctx.work.GlanceSequence.size());
  EXPECT_EQ(0xFFFF, RunSpecialCommand(ctx, 0x2150, ctx.work, ch(), 0));
}

}  // namespace

// --- the transfer threads, run here on the test's thread with a direct
// bridge; waits in virtual time.
namespace {

// Stands in for real waiting: each wait is noted and moves now forward at once. A wait met by a
// cancel is noted too but returns false and leaves the clock alone. cancelAtWait counts from 1, so
// 2 sets the cancel during the second wait and 0 sets it in none.
class VirtualWaiter : public Waiter {
public:
  explicit VirtualWaiter(velmora::ManualResetEvent& cancel) : cancel_(cancel) {}
  bool Wait(std::chrono::milliseconds ms) override {
    waits.push_back(static_cast<int>(ms.count()));
    if (cancelAtWait && static_cast<int>(waits.size()) == cancelAtWait) cancel_.set();
    if (cancel_.isSet()) return false;
    now += static_cast<int>(ms.count());
    return true;
  }
  std::vector<int> waits;
  int now = 0;
  int cancelAtWait = 0;

private:
  velmora::ManualResetEvent& cancel_;
};

// Refuses an empty reply, since there would be no status byte to store.
int ParseRadio(CfgproContext&, const uint8_t* r, int n, CModuleData* d, int, int) {
  if (n < 1) return 0;
  d->Set(area::RadioPowerStatus, r[0]);
  return 1;
}
// Sends the stored radio status as the one payload byte, whichever write command it is used for.
// That lets the test tell switching on, 1, from switching off, 0.
int BuildRadio(const CfgproContext&, CModuleData* d, uint8_t* out, int* len, int, int, int) {
  out[0] = static_cast<uint8_t>(d->Get(area::RadioPowerStatus));
  *len = 1;
  return 1;
}

class Transfers : public PageOperations {
protected:
  void SetUp() override {
    PageOperations::SetUp();
    if (HasFatalFailure()) return;
    // The stub for 0x2806 drops the reply, but the wireless sequence depends on the status that is
    // read, so here the byte is stored.
    tables.reply.Add(0x2806, ParseRadio);
    for (uint16_t c : {0x2707, 0x2710, 0x2709, 0x270B, 0x2712, 0x2719}) tables.payload.Add(c, BuildRadio);
    for (uint16_t c : {0x2707, 0x2242, 0x4246}) tables.validate.Add(c, RecordValidate);
    params.cancel = &cancel;
    params.waiter = &waiter;
    // A copy, so later changes to ui do not reach the threads. The answer still does, because the
    // copied callback reads it from the fixture.
    params.ui = ui;
    params.ui.showSensors = [this](CModuleData& d) { sensorViews.push_back(&d); };
    // The radio runs on the waiter's virtual clock.
    sim.clock = &waiter.now;
  }
  std::vector<int> ProgressPosts() {
    std::vector<int> out;
    for (const auto& p : bridge.posts)
      if (p.kind == UiPost::Kind::Progress) out.push_back(p.value);
    return out;
  }
  // Gives the first result posted, or -1 if there was none. Tests that run several transfers take
  // the posts out between them, or they would find the earlier result again.
  int FinishedWith() {
    for (const auto& p : bridge.posts)
      if (p.kind == UiPost::Kind::Finished) return p.value;
    return -1;
  }

  velmora::ManualResetEvent cancel;
  VirtualWaiter waiter{cancel};
  CommParams params;
  std::vector<CModuleData*> sensorViews;
  // The radio writes after the switch, in order.
  std::vector<uint16_t> RadioWrites() {
    std::vector<uint16_t> out;
    for (uint16_t c : {0x2710, 0x2709, 0x270B, 0x2712})
      if (sim.writes.count(c)) out.push_back(c);
    return out;
  }
};

// An item the download does not read again keeps the work record's value,
// not what an older download left in the device record.
TEST_F(Transfers, APrecommandDownloadKeepsWhatItDoesNotReadAgain) {
  Get(0x2060, "101");
  params.precommands = true;
  // The two records differ on purpose. The download reads no contrast, so 7 has to survive and the
  // 2 in the device record must not replace it.
  ctx.work.Set(area::LcdContrast, 7);
  ctx.device.Set(area::LcdContrast, 2);
  CDeviceLink l;
  ASSERT_EQ(0, DownloadThread(ctx, l, params));
  EXPECT_EQ(0, FinishedWith());
  EXPECT_EQ(7u, ctx.work.Get(area::LcdContrast));
  EXPECT_EQ(3u, ctx.work.Sensors.size()) << "the sensor list was read";
}

TEST_F(Transfers, DownloadTakesTheDeviceRecordOnlyWhenWhole) {
  Get(0x2060, "101");
  ctx.pages.commands.AddGetCommand(201, 0x207C, "103", {}, 0, 0);
  // Emptied first, so the three sensors found later can only have come from the download.
  ctx.work.Sensors.clear();
  params.precommands = true;
  CDeviceLink l;
  ASSERT_EQ(0, DownloadThread(ctx, l, params));
  EXPECT_EQ(0, FinishedWith());
  EXPECT_EQ(3u, ctx.work.Sensors.size());
  EXPECT_EQ("Custom 1", RecordName(ctx.work.Gas.customGas2[1].bytes()));
  ASSERT_EQ(2u, sensorViews.size());
  EXPECT_EQ(&ctx.device, sensorViews[0]) << "labels follow the device record while reading";
  EXPECT_EQ(&ctx.work, sensorViews[1]);
  EXPECT_EQ((std::vector<int>{0, 50, 150, 150, 540, 980, 1000}), ProgressPosts());

  // A download that fails or is cancelled leaves the work record alone and
  // the pages show it again.
  struct Case {
    const char* what;
    uint16_t code;
    CommandFault fault;
    int result;
  } cases[] = {
      {"sensor list cut", 0x4040, {Fault::Cut, 1, 1}, 517},
      {"custom gas silent", 0x207C, {Fault::Refuse, 3}, 770},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The instrument now has five sensors and the work record three, so a partly finished download
    // that got through would change the count.
    sim.Populate(5);
    sim.faults = {{c.code, c.fault}};
    sensorViews.clear();
    bridge.take();
    CDeviceLink again;
    EXPECT_EQ(c.result, DownloadThread(ctx, again, params));
    EXPECT_EQ(c.result, FinishedWith());
    EXPECT_EQ(3u, ctx.work.Sensors.size());
    ASSERT_FALSE(sensorViews.empty());
    EXPECT_EQ(&ctx.work, sensorViews.back());
  }
  sim.faults.clear();
  // Set before the thread starts, so the download has to notice it by itself and return 518.
  cancel.set();
  bridge.take();
  CDeviceLink third;
  EXPECT_EQ(518, DownloadThread(ctx, third, params));
  EXPECT_EQ(3u, ctx.work.Sensors.size());
}

TEST_F(Transfers, UploadValidatesEverythingBeforeOpening) {
  Set(0x2260, "101");
  ctx.pages.commands.AddSetCommand(201, 0x2261, "103", {}, 0, 0);
  CDeviceLink l;
  ASSERT_EQ(0, UploadThread(ctx, l, params));
  EXPECT_EQ((std::vector<uint8_t>{0xAB, 0}), node->item(0x2060));
  // The two entries share the range from 50 to 980 evenly, 465 each, which gives the step at 515.
  // The scale ends at 1000.
  EXPECT_EQ((std::vector<int>{0, 50, 50, 515, 980, 1000}), ProgressPosts());

  Mark();
  seen.validateResult = 0;
  bridge.take();
  CDeviceLink l2;
  EXPECT_EQ(519, UploadThread(ctx, l2, params));
  EXPECT_EQ(0, Calls(0x404A)) << "nothing opened";
  // The validation would still fail here, but the cancel comes first: the result is 518 and not
  // 519.
  cancel.set();
  bridge.take();
  CDeviceLink l3;
  EXPECT_EQ(518, UploadThread(ctx, l3, params)) << "a cancel is no success";
  EXPECT_EQ(518, FinishedWith());
}

TEST_F(Transfers, UploadToAnotherInstrumentKeepsItsSerialsAndClock) {
  for (int code : {0x4246 | 0x10000, 0x2242}) Set(code, "101");
  Set(0x2260, "101");
  // 0x2242 gets a builder and an item on the node, so if nothing arrives it is because it was held
  // back for another instrument and not because it could not be sent.
  tables.payload.Add(0x2242, RecordBuild);
  node->addItem(0x2152, 0x2242, {});
  ctx.record.id = ConfigInstrument::kFamilyId;
  params.otherInstrument = true;
  CDeviceLink l;
  Mark();
  ASSERT_EQ(0, UploadThread(ctx, l, params));
  EXPECT_EQ(0, NodeCalls(0x2242));
  EXPECT_EQ(0, NodeCalls(0x4246));
  EXPECT_EQ(2, NodeCalls(0x2260));
}

struct RadioCase {
  const char* what;
  bool initiallyOn;
  int radioDelay;  // -1: never on
  int result;
  // The waits in milliseconds, in the order asked for. A radio that comes on after 5000 needs one
  // wait of 12000; one that does not come on gets three before the sequence gives up with 770.
  std::vector<int> waits;
};

TEST_F(Transfers, WirelessSequenceInVirtualTime) {
  const RadioCase cases[] = {
      {"on already", true, 0, 0, {0, 0, 0, 0, 6000}},
      {"switched on, then off again", false, 5000, 0, {0, 12000, 0, 0, 0, 0, 0}},
      {"never on", false, -1, 770, {0, 12000, 0, 12000, 0, 12000, 0}},
  };
  Get(0x2706, "101");
  Set(0x2707, "101");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.radioOn = c.initiallyOn;
    sim.radioDelay = c.radioDelay;
    waiter.waits.clear();
    sim.writes.clear();
    // The record says what the last download saw.
    ctx.work.Set(area::RadioPowerStatus, c.initiallyOn ? 1 : 0);
    bridge.take();
    CDeviceLink l;
    EXPECT_EQ(c.result, WirelessWriteThread(ctx, l, params));
    EXPECT_EQ(c.waits, waiter.waits);
    if (c.result) continue;
    if (c.initiallyOn) {
      // With the radio on from the start, 0x2712 is written as well and 0x2707 is not needed.
      EXPECT_EQ((std::vector<uint16_t>{0x2710, 0x2709, 0x270B, 0x2712}), RadioWrites());
      EXPECT_EQ(0u, sim.writes.count(0x2707));
    } else {
      EXPECT_EQ((std::vector<uint16_t>{0x2710, 0x2709, 0x270B}), RadioWrites());
      EXPECT_EQ((std::vector<velsim::Bytes>{{1}, {0}}), sim.writes[0x2707]) << "switched on, then off again";
      EXPECT_FALSE(sim.radioOn);
    }
  }
  // A cancel during the 12-second wait ends it.
  sim.radioOn = false;
  waiter.waits.clear();
  // The second wait is the long one after switching on, so the cancel arrives in the middle of it
  // and no third wait follows.
  waiter.cancelAtWait = 2;
  CDeviceLink l;
  EXPECT_EQ(518, WirelessWriteThread(ctx, l, params));
  EXPECT_EQ((std::vector<int>{0, 12000}), waiter.waits);
  // Without a command set for the page, say so.
  cancel.reset();
  bridge.take();
  ctx.pages.controls.ShowPage(900, 0);
  CDeviceLink l2;
  EXPECT_EQ(0xFFFF, WirelessWriteThread(ctx, l2, params));
  EXPECT_EQ(0xFFFF, FinishedWith());
}

}  // namespace

namespace {

TEST_F(Transfers, SensorSocketAssignment) {
  modkit::SensorTable::Builder b;
  ASSERT_TRUE(b.AddXml(R"(<content><Sensor ID="1" SubID="1" Category="1"><Name2>LEL</Name2></Sensor></content>)"));
  ctx.sensors = std::move(b).Build();
  std::map<uint16_t, std::vector<velsim::Bytes>> got;
  // Takes over the four commands of the assignment and keeps their payloads by code. One reply
  // serves them all; the read of 0x4051 takes its date from it.
  for (uint16_t code : {0x4051, 0x2230, 0x4246, 0x4251})
    node->registerCommand(code, [&got, code](velsim::Node&, const velsim::Request& r) {
      got[code].push_back(r.payload);
      return velsim::Reply::ok({25, 6});
    });
  // The installed list is filled with exactly the sensors present, so the first run finds no
  // difference.
  for (const StruSensor& s : ctx.work.Sensors)
    ctx.work.InstalledSensors[s.Socket()] = {s.Socket(), s.IdHigh(), s.IdLow(), s.NameA, s.SerialA};
  params.ui.waiter = &waiter;
  const uint32_t word = 2u << 16 | 0x4246;

  // Nothing changed: the dates are read, nothing is asked.
  ASSERT_EQ(0, RunSpecialCommand(ctx, word, ctx.work, ch(), 0, &params.ui));
  EXPECT_EQ(3u, got[0x4051].size());
  EXPECT_TRUE(questions.empty());

  // An LEL sensor put into socket 0 of this Pellum 3 becomes the catalytic
  // one its serial and the socket's supported list name.
  ctx.work.InstalledSensors[0] = {0, 1, 1, "", "S01403XYZ"};
  // The key is the two id bytes put together, 0x90 and 0x09.
  ctx.work.SupportedSensors[0x9009] = {0, 0x90, 0x09, "", ""};
  // The first answer is any value other than yes. Declining must send no assignment and still
  // return 0, and it must leave the change in place for the second pass, which accepts it.
  for (int answer_ : {7, kAnswerYes}) {
    answer = answer_;
    got.clear();
    waiter.waits.clear();
    Mark();
    ASSERT_EQ(0, RunSpecialCommand(ctx, word, ctx.work, ch(), 0, &params.ui));
    EXPECT_EQ(RoadQuestion::ConfirmSensorRestart, questions.back());
    if (answer != kAnswerYes) {
      EXPECT_TRUE(got[0x2230].empty());
      continue;
    }
    ASSERT_EQ(1u, got[0x2230].size());
    // The payload is the socket and then the id from the supported list, not the 1 and 1 that were
    // entered.
    EXPECT_EQ((velsim::Bytes{0, 0x90, 0x09}), got[0x2230][0]);
    // The pause of three seconds after the assignment goes through the waiter, so the test does
    // not sleep for it.
    EXPECT_EQ(std::vector<int>{3000}, waiter.waits);
    // The changed entry's serial was cleared with its id: no serial write.
    EXPECT_TRUE(got[0x4246].empty());
  }
}

}  // namespace
