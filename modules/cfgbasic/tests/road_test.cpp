// The device road against the simulated first-generation instrument on a pty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cfgbasic/device_road.h"
#include "config_controls/fake_control_view.h"
#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "platform/folders.h"
#include "velsim/first_gen_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;
using namespace cfgbasic;
using velsim::firstgen::FirstGenInstrument;

namespace {

// Generic handlers: the reply is stored whole in the extension block at a
// place per code, the write sends it back.
Field PlaceOf(uint16_t code) { return Field{uint16_t(16 * (code & 0x3F)), 16}; }

// Builds one reply handler and one write handler per (get, set) pair, and both use the same place
// in the extension block. The reply code is the get code plus 0x100: get 0x2051 gives 0x2151,
// whose low six bits are 17, so its bytes lie at offset 272. Codes whose low six bits agree would
// share a place, and length must not exceed the 16 bytes that a place holds.
ItemTables GenericTables(const std::vector<std::pair<uint16_t, uint16_t>>& pairs, size_t length) {
  ItemTables t;
  for (auto [get, set] : pairs) {
    const uint16_t reply = uint16_t(get + 0x100);
    t.AddReply(reply, {[reply, length](CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
                         // A reply of the wrong size is refused before the record or the change
                         // flag is touched.
                         if (r.size() != length) return false;
                         // Compared before the store below; afterwards the two would always be
                         // equal and no change could be seen.
                         if (!std::equal(r.begin(), r.end(), d.extension.Raw(PlaceOf(reply)).begin())) ctx.replyChanged = 1;
                         d.extension.SetRaw(PlaceOf(reply), r);
                         return true;
                       },
                       nullptr, nullptr});
    // Accepts without reading a control, so an upload sends whatever the extension block holds
    // from a download or from a test's own SetRaw.
    t.AddWrite(set, {[](CfgbasicContext&, CModuleData&, const ControlList&) { return true; },
                     [reply, length](CfgbasicContext&, const CModuleData& d, PayloadBuffer& b) {
                       auto raw = d.extension.Raw(PlaceOf(reply));
                       if (!b.Put(0, raw.subspan(0, length))) return false;
                       b.SetLength(length);
                       return true;
                     }});
  }
  return t;
}

// Joins a simulated instrument, a pty and the host's link for one test. A test calls Start first,
// then AddItems if it needs entries, then Download or Upload. The members are built in the order
// they are declared, so view must stay ahead of ctx, which is constructed from it.
class Road : public ::testing::Test {
protected:
  // The model becomes the top byte of the record's id, so 0x42 gives 0x42000000; Download shifts
  // the same byte back out for the model code.
  void Start(uint8_t model) {
    dir = velmora::makeTempFolder("cfgbasic-road").value();
    // The final 1 makes setenv replace the value left by an earlier Start, since TearDown removes
    // the folder but leaves the variable set.
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    sim = std::make_unique<FirstGenInstrument>(node, model);
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    // The settings file maps COM7 to the pty's slave side. The number must agree with serialPort
    // below, which is how the link is pointed at the simulator.
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    ctx.record.id = uint32_t(model) << 24;
    std::snprintf(ctx.record.serial, sizeof ctx.record.serial, "%s", "123-456789");
    ctx.record.link.transport = DXB_TRANSPORT_SERIAL;
    ctx.record.link.serialPort = 7;
    ctx.record.link.baudRate = 115200;
    // Version and addresses are copied from the node, so the host's record describes the same link
    // as the simulated instrument.
    ctx.record.link.version = node->version;
    ctx.record.link.address1 = node->address1;
    ctx.record.link.address2 = node->address2;
    link = std::make_unique<CDeviceLink>();
  }
  // Releases the link before the pty it talks through, then removes the folder. It may run twice:
  // resetting an empty pointer does nothing, and remove_all accepts a path that is already gone.
  void TearDown() override {
    link.reset();
    pty.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Items 0x2050..0x2050+n-1 with writes 0x2240.., registered as pages 1000, 1100, ...
  void AddItems(int n, size_t length) {
    // Item i is filled with the byte i + 1, so its value tells which item it came from. For i = 1
    // that is get 0x2051, set 0x2241, page 1100 and bytes of 2.
    for (int i = 0; i < n; ++i) {
      const uint16_t get = uint16_t(0x2050 + i), set = uint16_t(0x2240 + i);
      sim->AddItem(get, set, length, false, uint8_t(i + 1));
      ctx.commands.AddGetCommand(1000 + 100 * i, get, "", {});
      ctx.commands.AddSetCommand(1000 + 100 * i, set, "", {});
      pairs.push_back({get, set});
    }
    // Replaces the whole table, so a test that wants its own handler for a code must add it after
    // AddItems.
    tables = GenericTables(pairs, length);
  }
  DownloadOutcome Download(bool sensors = true) {
    DeviceRoadLink l(*link, ctx.record, nullptr, false);
    RoadOptions o;
    o.readSensorsFirst = sensors;
    o.modelCode = uint8_t(ctx.record.id >> 24);
    return DownloadConfig(ctx, tables, l, o, stop, {});
  }
  // The flag for another instrument goes to both the link and the options, which keeps the two in
  // agreement.
  UploadOutcome Upload(bool other = false) {
    DeviceRoadLink l(*link, ctx.record, nullptr, other);
    RoadOptions o;
    o.otherInstrument = other;
    return UploadConfig(ctx, tables, l, o, stop, {});
  }

  fs::path dir;
  // Shared with the simulator and the pty; a test that swaps the node must do so before Start
  // builds them.
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::unique_ptr<FirstGenInstrument> sim;
  std::unique_ptr<velsim::PtyTransport> pty;
  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  std::unique_ptr<CDeviceLink> link;
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  ItemTables tables;
  std::atomic<bool> stop{false};
};

}  // namespace

// No items are added, so the entry list is empty and the sensor list is all that the download can
// bring. It must arrive in both the work record and the device record. A divisor of 10 goes with
// one decimal in the number format.
TEST_F(Road, ZeroEntriesReadsTheSensorsAndEnds) {
  Start(0x42);
  DownloadOutcome r = Download();
  ASSERT_EQ(r.result, 0);
  EXPECT_TRUE(r.sensorsRead);
  ASSERT_EQ(ctx.work.sensors.size(), 4u);
  EXPECT_EQ(ctx.work.sensors[1].Name(), u"H2S");
  EXPECT_EQ(ctx.work.sensors[1].Divisor(), 10);
  EXPECT_EQ(ctx.work.sensors[1].NumberFormat(), u"%.1f");
  EXPECT_EQ(ctx.work.sensors[3].Type(), 0x04);
  EXPECT_EQ(ctx.work.sensors[2].UnitClass(), 1);  // oxygen in %VOL
  EXPECT_EQ(ctx.device.sensors, ctx.work.sensors);
}

TEST_F(Road, SensorListFaultsGive517) {
  for (int fault = 0; fault < 2; ++fault) {
    Start(0x42);
    if (fault == 0) sim->reportedCount = 9;
    if (fault == 1) sim->wrongLengthAt = 0x2032;
    EXPECT_EQ(Download().result, kBadReply) << fault;
    // Called by hand so that the second fault meets a new link, pty and folder. The node is
    // replaced too, and the test framework runs TearDown once more at the end.
    TearDown();
    node = std::make_shared<velsim::Node>();
  }
}

TEST_F(Road, DownloadFillsTheWorkRecordOnlyWhenWhole) {
  Start(0x42);
  AddItems(3, 5);
  DownloadOutcome r = Download();
  ASSERT_EQ(r.result, 0);
  EXPECT_TRUE(r.replyChanged);
  EXPECT_TRUE(r.queueFleet);
  ASSERT_EQ(r.show.size(), 3u);
  EXPECT_EQ(r.show[2].replyCode, 0x2152u);
  EXPECT_EQ(ctx.work.extension.Raw(PlaceOf(0x2151))[0], 2);

  // A wrong-length reply at the second entry: 517, the work record unchanged.
  sim->items[0x2050].value.assign(5, 0x99);
  // The first entry now answers with 0x99 bytes and only the second fails. Were the work record
  // filled entry by entry, those bytes would show in the comparison with the copy taken here.
  sim->wrongLengthAt = 0x2051;
  const CModuleData before = ctx.work;
  r = Download(false);
  EXPECT_EQ(r.result, kBadReply);
  EXPECT_TRUE(r.show.empty());
  EXPECT_EQ(ctx.work, before);

  // Silence at an entry: 770.
  sim->wrongLengthAt.reset();
  // The first two entries answer correctly again and only the third stays silent, so the unchanged
  // record shows that good replies before a timeout are dropped as well.
  sim->silentAt = 0x2052;
  link->SetManualTotalTimeout(300);
  EXPECT_EQ(Download(false).result, kNoAnswer);
  EXPECT_EQ(ctx.work, before);
}

TEST_F(Road, StoppedDownloadCopiesNothingAndQueuesNothing) {
  Start(0x42);
  AddItems(2, 4);
  // Set before either transfer begins and never cleared, so the download and the upload below both
  // meet it.
  stop = true;
  const CModuleData before = ctx.work;
  DownloadOutcome r = Download(false);
  EXPECT_EQ(r.result, kStoppedByUser);
  EXPECT_FALSE(r.queueFleet);
  EXPECT_TRUE(r.show.empty());
  EXPECT_EQ(ctx.work, before);
  UploadOutcome u = Upload();
  EXPECT_EQ(u.result, kStoppedByUser);
  EXPECT_FALSE(u.queueFleet);
}

TEST_F(Road, UploadWritesEveryEntryAndOtherInstrumentSkipsTheClock) {
  Start(0x42);
  AddItems(4, 3);  // 0x2240..0x2243: the clock write 0x2242 among them
  ASSERT_EQ(Download().result, 0);
  // The simulator's values are wiped after the download, so what is found there later can only
  // have come from the upload.
  for (auto& [code, item] : sim->items) item.value.assign(3, 0);
  UploadOutcome u = Upload();
  ASSERT_EQ(u.result, 0);
  EXPECT_TRUE(u.queueFleet);
  EXPECT_EQ(sim->items[0x2053].value, (velsim::Bytes{4, 4, 4}));
  EXPECT_EQ(sim->items[0x2052].value, (velsim::Bytes{3, 3, 3}));
  EXPECT_TRUE(sim->refusedWrites.empty());

  // Wiped again. The zeros left at 0x2052 then prove that the clock was skipped, and the 4s at
  // 0x2053 that the upload went on past it.
  for (auto& [code, item] : sim->items) item.value.assign(3, 0);
  u = Upload(true);
  ASSERT_EQ(u.result, 0);
  EXPECT_EQ(sim->items[0x2052].value, (velsim::Bytes{0, 0, 0}));
  EXPECT_EQ(sim->items[0x2053].value, (velsim::Bytes{4, 4, 4}));

  // Another model: 528; another serial: 516.
  node->id = 0x48000000;
  EXPECT_EQ(Upload(true).result, kInstrumentIdDiffers);
  // The model is put back first, so that the serial is the only thing left to differ.
  node->id = 0x42000000;
  node->serial = {0x01, 0x23, 0x45, 0x67, 0x80};
  EXPECT_EQ(Upload().result, kSerialDiffers);
}

TEST_F(Road, RefusedBuilderOrRejectedValueSendsNothing) {
  Start(0x42);
  AddItems(2, 3);
  // Overrides the second entry's handlers, while the first entry keeps the generic ones that
  // accept.
  tables.AddWrite(0x2241, {[](CfgbasicContext&, CModuleData&, const ControlList&) { return false; },
                           [](CfgbasicContext&, const CModuleData&, PayloadBuffer&) { return false; }});
  EXPECT_EQ(CheckUploadValues(ctx, tables), kValueRejected);
  // Checking the values alone must not reach the instrument, so the node has seen no command yet.
  EXPECT_TRUE(node->seen().empty());
  const size_t before = node->seen().size();
  EXPECT_EQ(Upload().result, kValueRejected);
  const auto seen = node->seen();
  // Counts only codes seen since the mark, and only the rejected entry's write.
  EXPECT_EQ(std::count(seen.begin() + long(before), seen.end(), 0x2241), 0);
}

TEST_F(Road, SinglePageReadAndWrite) {
  Start(0x42);
  AddItems(2, 2);
  // Registers page 1100 again, this time with a control list, because AddItems gave its pages
  // none. The list must come back in the show entry, including 1102, for which no control exists.
  ctx.commands.AddGetCommand(1100, 0x2051, "1101,1102", {});
  CtrlHandle h = view.Create({});
  ctx.controls.AddControl(h, 1101, nullptr, 5);
  ctx.controls.ShowPage(1100, false);
  DeviceRoadLink l(*link, ctx.record, nullptr, false);
  DownloadOutcome r = ReadCurrentPage(ctx, tables, l);
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.show.size(), 1u);
  EXPECT_EQ(r.show[0].controls, (ControlList{1101, 1102}));
  EXPECT_EQ(ctx.work.extension.Raw(PlaceOf(0x2151))[0], 2);

  // Changes the record directly. The generic read handler accepts without altering it, so these
  // two bytes are what the write sends.
  ctx.work.extension.SetRaw(PlaceOf(0x2151), std::vector<uint8_t>{7, 7});
  DeviceRoadLink w(*link, ctx.record, nullptr, false);
  UploadOutcome u = WriteCurrentPage(ctx, tables, w);
  ASSERT_EQ(u.result, 0);
  EXPECT_TRUE(u.queueFleet);
  EXPECT_EQ(sim->items[0x2051].value, (velsim::Bytes{7, 7}));

  // No command is registered for page 9900, and reading and writing report that with different
  // results.
  ctx.controls.ShowPage(9900, false);
  DeviceRoadLink n(*link, ctx.record, nullptr, false);
  EXPECT_EQ(ReadCurrentPage(ctx, tables, n).result, kNoGetCommand);
  EXPECT_EQ(WriteCurrentPage(ctx, tables, n).result, kNoSetCommand);
}

// For model 0x16 the transfers carry more than the listed entries: the download also fills the
// lamp type, and the upload also writes each changed unit class, here 5 for the first sensor. A
// lamp type of 4 makes the whole download a bad reply.
TEST_F(Road, PidFamilyReadsTheLampAndWritesUnits) {
  Start(0x16);
  AddItems(1, 2);
  ASSERT_EQ(Download().result, 0);
  EXPECT_EQ(ctx.work.items.Get(item::kPidLampType), 1u);
  ctx.work.sensors[0].rec.Set(sensor::kUnitClass, 5);
  ASSERT_EQ(Upload().result, 0);
  EXPECT_EQ(sim->unitsWritten[0], 5);
  sim->lampType = 4;
  EXPECT_EQ(Download().result, kBadReply);
}
