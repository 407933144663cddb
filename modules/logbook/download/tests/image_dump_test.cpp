// The datalog image and the memory dump: the image road with its empty and
// overrunning blocks, dumps whose saved file is the instrument's memory and
// scans back to its events, and the baud switch around the dump.
#include "download_fixture.h"
#include "platform/atomic_file.h"

namespace dltest {
namespace {

// A missing root gives an empty list, since the recursive iterator would throw on it. Directory
// order is unspecified, so callers check for exactly one file before using the first.
std::vector<fs::path> BinFiles(const fs::path& root) {
  std::vector<fs::path> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".bin") out.push_back(e.path());
  return out;
}

class ImageRoad : public PtyRun {
protected:
  void SetUp() override {
    PtyRun::SetUp();
    record.id = 0x00700000;
    record.extra.datalogRev = 'D';
  }
};

TEST_F(ImageRoad, BlocksAreFoundAndOverrunningOnesSkipped) {
  using datalogsim::BuildEEvent;
  auto a = BuildEEvent({24, 1, 1, 0, 0, 0}, 5), b = BuildEEvent({24, 1, 2, 0, 0, 0}, 3);
  auto overrun = BuildEEvent({24, 1, 3, 0, 0, 0}, 3);
  // Byte 62 is the last of the four-byte record count that starts at offset 59.
  overrun[62] = 0x40;  // claims far more records than the image holds
  // Seven filler bytes put the first block at offset 7, so the scan cannot rely on a block opening
  // the image.
  sim.image.insert(sim.image.end(), 7, 0x55);
  for (const auto* block : {&a, &overrun, &b}) sim.image.insert(sim.image.end(), block->begin(), block->end());
  // A block is over 62 bytes long, so one starting at offset 7 runs past the first 64-byte chunk
  // and has to be joined from several.
  sim.chunkSize = 64;
  ASSERT_EQ(0, Run(kModeDownloadAll));
  ASSERT_EQ(2u, kept.events.size());
  EXPECT_EQ(u"24/01/01 00:00", kept.events[0].NameText());
  EXPECT_EQ(u"24/01/02 00:00", kept.events[1].NameText());
  EXPECT_EQ(1, kept.events[0].downloaded);
  // Both counters rise once for the run, not once for each of the two events.
  EXPECT_EQ(1, sink.changed);
  EXPECT_EQ(1, sink.modified);
}

TEST_F(ImageRoad, LengthZeroEmptiesTheKeptModel) {
  EXPECT_EQ(521, Run(kModeDownloadAll));
  EXPECT_EQ(0, sink.modified) << "nothing was kept, nothing changed";
  // Two placeholder events give the second run something to clear; its result is still 521, and
  // only the modified count tells the runs apart.
  kept.events.resize(2);
  EXPECT_EQ(521, Run(kModeDownloadAll));
  EXPECT_EQ(1, sink.modified);
  EXPECT_TRUE(kept.events.empty());
  // Emptying the events leaves hasData at 1.
  EXPECT_EQ(1, kept.hasData);
}

TEST_F(ImageRoad, FaultsLeaveBothModels) {
  struct Fault {
    const char* what;
    std::function<void()> set;
    int result;
  };
  sim.image = datalogsim::BuildEEvent({24, 1, 1, 0, 0, 0}, 50);
  // The placeholder would vanish if a fault emptied the model the way a zero length does.
  kept.events.resize(1);
  // The setters run one by one in the loop. Each after the first clears the faults, so a case does
  // not inherit the one before it.
  const Fault faults[] = {
      {"length beyond any memory", [&] { sim.faults.imageLength = 0xFFFFFFFFu; }, 517},
      {"empty chunks", [&] { sim.faults = {}; sim.faults.emptyChunks = true; }, 517},
      {"chunks refused", [&] { sim.faults = {}; sim.faults.refuseOn.insert(0x2084); }, 770},
      {"short chunk", [&] { sim.faults = {}; sim.faults.shortOn.insert(0x2084); }, 517},
  };
  for (const auto& f : faults) {
    f.set();
    EXPECT_EQ(f.result, Run(kModeDownloadAll)) << f.what;
    EXPECT_EQ(1u, kept.events.size()) << f.what;
  }
}

class Dump : public PtyRun {
protected:
  void Prepare() override {
    blocks = datalogsim::PlainEvents(3);
    sim.baudCodes = {0, 4};
  }
  void SetUp() override {
    PtyRun::SetUp();
    record.debugEnabled = 1;
  }
  std::vector<datalogsim::Bytes> blocks;
};

TEST_F(Dump, SavedFilesAreTheMemoryAndScanBackToItsEvents) {
  struct Size {
    uint32_t id;
    size_t bytes;
  };
  // At 128 bytes an exchange, the sizes take 16384 and 65536 exchanges; the second is one more
  // than a 16-bit counter can hold.
  for (Size s : {Size{0x00140000, 0x200000}, Size{0x05030000, 0x800000}}) {
    // Without this the second pass would also find the first pass's file and fail the count of
    // one.
    fs::remove_all(dir / "Datalog");
    record.id = s.id;
    const size_t asked = Sent(0x4030);
    sim.memory = datalogsim::MemoryWithEvents(s.bytes, blocks, 0x100, 1);
    ASSERT_EQ(0, Run(kModeDumpMemory));
    EXPECT_EQ(s.bytes / 128, Sent(0x4030) - asked) << std::hex << s.id;
    auto bins = BinFiles(dir / "Datalog" / kSerial);
    ASSERT_EQ(1u, bins.size());
    // The limit of 16 MiB is twice the larger dump, so neither file reaches it.
    auto read = velmora::readWholeFile(bins[0], 16u << 20);
    EXPECT_TRUE(read.bytes == sim.memory);
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_EQ(bins[0], sink.shown.back());
    // Mode 6 on the saved file: every block, the 00 00 marked one too.
    sink.pick = bins[0];
    const size_t before = node->seen().size();
    ASSERT_EQ(0, Run(kModeOpenRawFile));
    EXPECT_EQ(before, node->seen().size()) << "a raw file needs no instrument";
    ASSERT_EQ(3u, kept.events.size());
    EXPECT_EQ(velmora::readWholeFile(bins[0], 16u << 20).bytes, sim.memory) << "the file stays as it was";
    node->baudAfterReply.reset();
  }
}

TEST_F(Dump, EndedDumpsAreSavedAndSayHowTheyEnded) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int result;
    size_t saved;  // bytes in the .bin, 0 for none
  };
  // The memory is 0x8000 bytes, so the error at 0x4000 comes halfway: the first half is saved
  // although the run returns 517.
  sim.memory = datalogsim::MemoryWithEvents(0x8000, blocks);
  const Case cases[] = {
      {"status 1 at 0x4000", [&] { sim.faults.dumpErrorAt = 0x4000; }, 517, 0x4000},
      {"no end", [&] { sim.faults = {}; sim.faults.dumpNoEnd = true; }, 517, 0},
      {"silent at once", [&] { sim.faults = {}; sim.faults.silentOn.insert(0x4030); }, 770, 0},
      // The exchange the stop came in is not taken.
      {"stopped at exchange 10", [&] { sim.faults = {}; StopAt(0x4030, 10); }, 518, 9 * 128},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir / "Datalog");
    // The stop flag has to be cleared before the setter and the run, or a stop from an earlier
    // case could end this one.
    cancel.reset();
    c.set();
    EXPECT_EQ(c.result, Run(kModeDumpMemory)) << c.what;
    auto bins = BinFiles(dir / "Datalog");
    // A failed result does not settle whether a file exists: 517 goes with a saved half in one
    // case and with no file in another.
    if (c.saved) {
      ASSERT_EQ(1u, bins.size()) << c.what;
      EXPECT_EQ(c.saved, fs::file_size(bins[0])) << c.what;
    } else {
      EXPECT_TRUE(bins.empty()) << c.what;
    }
    sim.onRequest = nullptr;
  }
}

TEST_F(Dump, ADumpThatCannotBeSavedIsNoSuccess) {
  sim.memory = datalogsim::MemoryWithEvents(0x1000, blocks);
  fs::create_directories(dir / "Datalog");
  // A plain file takes the name the dump folder needs, so the folder cannot be made. The parent is
  // created first because ofstream makes no directories, and the temporary stream closes before
  // the run.
  std::ofstream(dir / "Datalog" / kSerial) << "a file where the folder goes";
  EXPECT_EQ(0xFFFD, Run(kModeDumpMemory));
  EXPECT_EQ(1u, sink.fileErrors.size());
  EXPECT_TRUE(sink.shown.empty());
}

TEST_F(Dump, BaudRaiseAndRestore) {
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    std::function<void()> set;
    int result;
    std::vector<uint8_t> switches;
  };
  sim.memory = datalogsim::MemoryWithEvents(0x2000, blocks);
  record.link.baudRate = 19200;
  // The raise goes through, the switch back of the same run is refused.
  auto RefuseSwitchBack = [&] {
    // Counted when the case starts, because earlier cases have already sent switches. With 3 sent
    // before, the 4th is the raise and arms the refusal, and the 5th, the way back, meets it.
    const size_t raise = sim.count(0x423B);
    sim.onRequest = [this, raise](uint16_t code, size_t count) {
      if (code == 0x423B && count == raise + 1) sim.faults.refuseOn.insert(0x423B);
    };
  };
  // The last column lists only switches that took effect: a refused raise leaves it empty, and a
  // refused way back leaves 11 alone.
  const Case cases[] = {
      {"no codes", {}, nullptr, 0, {}},
      {"only lower codes", {0, 2, 4}, nullptr, 0, {}},
      {"raised and back", {0, 4, 11}, nullptr, 0, {11, 4}},
      {"switch refused", {11}, [&] { sim.faults.refuseOn.insert(0x423B); }, 770, {}},
      {"dump fails, rate restored", {11}, [&] { sim.faults = {}; sim.faults.dumpErrorAt = 0x1000; }, 517, {11, 4}},
      {"stopped, rate restored", {11}, [&] { sim.faults = {}; StopAt(0x4030, 5); }, 518, {11, 4}},
      // The way back decides the result before the dump does.
      {"dump fails, switch back refused", {11}, [&] { sim.faults = {}; sim.faults.dumpErrorAt = 0x1000; RefuseSwitchBack(); },
       770, {11}},
      {"switch back refused", {11}, [&] { sim.faults = {}; RefuseSwitchBack(); }, 770, {11}},
  };
  for (const auto& c : cases) {
    // The switch list grows over all cases, so each case compares only the part after this mark.
    const auto before = sim.baudSwitches().size();
    cancel.reset();
    sim.baudCodes = c.codes;
    // Cases without a setter hold an empty function, and calling one would throw.
    if (c.set) c.set();
    EXPECT_EQ(c.result, Run(kModeDumpMemory)) << c.what;
    auto all = sim.baudSwitches();
    EXPECT_EQ(c.switches, std::vector<uint8_t>(all.begin() + static_cast<long>(before), all.end())) << c.what;
    // The record keeps its 19200 even when the switch back was refused.
    EXPECT_EQ(19200, record.link.baudRate) << c.what;
    if (c.switches.size() == 2) {
      EXPECT_EQ(19200u, node->currentFaults().baud) << c.what << ": the instrument moved back";
    }
    // The line's thread may still be reading the faults.
    velsim::Faults back = node->currentFaults();
    // After a refused way back no second switch has lowered the rate, so it is cleared here before
    // the next case.
    back.baud = 0;
    node->setFaults(back);
    sim.onRequest = nullptr;
  }
}

}  // namespace
}  // namespace dltest
