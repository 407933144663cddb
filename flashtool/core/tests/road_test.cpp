// The upgrade road against the simulated instrument on a pty.
#include <gtest/gtest.h>

#include "fixture.h"
#include "flashtool/package_reader.h"
#include "flashtool/road.h"

namespace fttest {
namespace {

using flashsim::Instrument;
using namespace flashtool;

// An application image: code words, a version mark, and a block that
// crosses the border of sectors 1 and 2.
std::map<uint32_t, std::vector<uint8_t>> appBlocks(const std::string& version, uint8_t fill) {
  // 64 bytes that count up from the fill value, so 0x10 gives 0x10 to 0x4F. Images with different
  // fills therefore differ in this block too.
  std::vector<uint8_t> head(64);
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(fill + i);
  std::string mark = "FWVER=" + version;
  std::vector<uint8_t> ver(mark.begin(), mark.end());
  // The zero byte ends the version text, so the bytes behind it in the flash aren't taken as part
  // of it.
  ver.push_back(0);
  // From 0x1F00, 600 bytes reach 0x2157: 256 of them lie below 0x2000 and 344 from there on, so
  // one block has to be split over two sectors.
  std::vector<uint8_t> border(600, fill);
  return {{0x0000, head}, {0x0400, ver}, {0x1F00, border}};
}

struct RoadCase : ::testing::Test {
  qfwtest::Workspace ws;
  RecordingSink sink;

  // Gives a run that is ready for a single instrument without relays; tests change single fields
  // before passing it on. The line must outlive the run, since the resolver and the sleeper are
  // built from it.
  RunOptions options(const SimLine& line, const fs::path& pkg) {
    RunOptions o;
    o.comPort = 7;
    o.hostId = 1;
    o.unitId = 5;
    o.resolver = line.resolver();
    o.sleeper = NoSleep(&line);
    o.packageOptions.keys.certificate = ws.cert("A");
    // Only the path is set here. The test with an embedded boot loader makes the folder and fills
    // it; for the others it stays absent.
    o.bootFolder = ws / "boot";
    std::string why;
    // Not fatal, since the function returns a value. The reason OpenPackage gives is printed with
    // the failure.
    EXPECT_EQ(OpenPackage(pkg, o.packageOptions, o.package, &why), OpenResult::Ok) << why;
    return o;
  }

  // Runs the road and its finishing step as the dialog's worker does.
  std::pair<int, std::unique_ptr<UpgradeRun>> run(RunOptions o) {
    auto r = std::make_unique<UpgradeRun>(std::move(o), sink);
    // A failed Check is reported but doesn't stop the run, so tests that expect a nonzero code
    // from Run still need Check to return 0.
    EXPECT_EQ(r->Check(), 0);
    int code = r->Run();
    // Finish also runs after a failed road and is told the code, as in the COM range test, where
    // that code is 4.
    r->Finish(code);
    return {code, std::move(r)};
  }
};

TEST_F(RoadCase, ThreeEntriesAreWrittenLastNamedFirstAndTheFlashHoldsTheLastWritten) {
  // The three entries differ in both version and fill (0x10, 0x20, 0x30), so bytes left over from
  // an earlier entry would show up in the comparison of the flash.
  std::map<int, EntrySpec> entries;
  for (int n = 0; n < 3; ++n)
    entries[n] = {EntryIni("Project" + std::to_string(n + 1)),
                  MakeHex(appBlocks("V2.0" + std::to_string(n) + "A", static_cast<uint8_t>(0x10 * (n + 1))))};
  // The names are separated once by a comma and once by a space, and both must work.
  auto pkg = MakePackage(ws, "three", entries, "[Package]\nUpgradeSequence=QFW1,QFW2 QFW3\n");
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  SimLine line(sim);
  auto o = options(line, pkg);
  ASSERT_EQ(o.package.firmwares.size(), 3u);
  // Keys run against the sequence: QFW1 to QFW3 get the keys 2, 1 and 0.
  EXPECT_EQ(o.package.firmwares.at(0).m_project, "Project3");
  EXPECT_EQ(o.package.firmwares.at(2).m_project, "Project1");
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 0);
  // Entries are worked off from the highest key down, which comes to the order of UpgradeSequence.
  EXPECT_EQ(sink.selected, (std::vector<int>{2, 1, 0}));
  for (auto& [k, fw] : r->Firmwares()) {
    EXPECT_EQ(fw.m_resultCode, 0) << k;
    EXPECT_EQ(fw.m_succeeded, 1) << k;
  }
  // Entry 0 (QFW3) went last; the flash is its HEX as intelhex reads it.
  qfwtest::writeText(ws / "last.hex", entries[2].hex);
  auto expected = IntelHexImage(ws / "last.hex", 0, 0x10000);
  ASSERT_EQ(expected.size(), 0x10000u);
  auto flash = sim->flash();
  // Compares all 64 KiB, gaps between the blocks included. The size check before it matters,
  // because std::equal takes its length from the expected image alone and would pass on an empty
  // one.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
  EXPECT_EQ(sim->firmware(), "V2.02A");
  EXPECT_TRUE(sim->appStarted());
  EXPECT_EQ(sim->mode(), Instrument::Mode::App);
}

TEST_F(RoadCase, SilentIdentityAndYesSkipsTheChecksAndStillStartsTheApplication) {
  auto pkg = MakePackage(ws, "one", {{0, {EntryIni("P", {{"CompatibleFwVer", "V9.99"}}), MakeHex(appBlocks("V3.00A", 1))}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  // Stuck in its boot loader, the instrument hears nothing at the
  // application's rate.
  sim->setMode(Instrument::Mode::BootLoader);
  SimLine line(sim);
  // The one scripted answer, a Yes; the count of questions below shows that it was used once.
  sink.answers = {true};
  auto o = options(line, pkg);
  o.showDetails = true;
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sink.asked, 1);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
  EXPECT_EQ(r->BootLoaderEntered(), 1);  // found there by the information frame
  EXPECT_NE(sink.joined().find("Continue. Try to go to bootloader process."), std::string::npos);
  EXPECT_EQ(sim->firmware(), "V3.00A");
}

// The question is asked once a run: the Yes stands for every entry after it.
TEST_F(RoadCase, OneYesToTheMissingInformationServesTheWholeRun) {
  // Both entries have the same fill and differ only in the version, so the version mark in the
  // flash tells which one was written last.
  std::map<int, EntrySpec> entries;
  for (int n = 0; n < 2; ++n)
    entries[n] = {EntryIni("Project" + std::to_string(n + 1)), MakeHex(appBlocks("V5.0" + std::to_string(n) + "A", 3))};
  auto pkg = MakePackage(ws, "two", entries, "[Package]\nUpgradeSequence=QFW1,QFW2\n");
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  // In its boot loader the instrument answers no identity, and it stays
  // there after each entry (its start is refused), so both entries meet it.
  sim->setMode(Instrument::Mode::BootLoader);
  sim->faults.refuseRun = true;
  SimLine line(sim);
  // The second answer is there to catch a repeated question: the second entry would then get a No,
  // which gives 5 instead of 0.
  sink.answers = {true, false};
  auto [code, r] = run(options(line, pkg));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sink.asked, 1);
  EXPECT_EQ(sink.selected, (std::vector<int>{1, 0}));
  EXPECT_EQ(r->Firmwares().at(1).m_resultCode, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_succeeded, 1);
  // Entry 0 (QFW2) went last.
  EXPECT_EQ(sim->versionInFlash(), "V5.01A");
}

TEST_F(RoadCase, SilentIdentityAndNoGivesFive) {
  auto pkg = MakePackage(ws, "one", {{0, {EntryIni("P"), MakeHex(appBlocks("V3.00A", 1))}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  sim->faults.silentIdentity = true;
  SimLine line(sim);
  sink.answers = {false};
  auto [code, r] = run(options(line, pkg));
  // The No is a result of the entry; the run itself still ends with 0.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 5);
  // The question comes before the erase, so a No leaves the flash as it was.
  EXPECT_EQ(sim->erases(), 0);
}

struct EntryOutcome {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const EntryOutcome& c, std::ostream* os) { *os << c.name; }
  const char* name;
  // Keys and values handed to EntryIni for the entry's ini; an empty map leaves its defaults.
  std::map<std::string, std::string> target;
  bool showDetails;
  flashsim::FlashFaults faults;
  int result;
  // Kept apart from the result, because a failure can come before or after the erase: 6, 14 and 22
  // leave the flash alone here, while 12 comes after the erase.
  bool flashTouched;
};

// Takes the fixture from RoadCase and only the parameter interface beside it, so there is one
// ::testing::Test base.
class RoadOutcome : public RoadCase, public ::testing::WithParamInterface<EntryOutcome> {};

TEST_P(RoadOutcome, EntryResult) {
  const auto& c = GetParam();
  auto pkg = MakePackage(ws, "one", {{0, {EntryIni("P", c.target), MakeHex(appBlocks("V4.00A", 7))}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  // The faults have to be in place before the road starts, since they decide how the instrument
  // answers from its first frame on.
  sim->faults = c.faults;
  SimLine line(sim);
  auto o = options(line, pkg);
  o.showDetails = c.showDetails;
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, c.result);
  // Success is expected to be 1 for result 0 and 0 for each other result, so the two fields can't
  // drift apart.
  EXPECT_EQ(r->Firmwares().at(0).m_succeeded, c.result == 0 ? 1 : 0);
  EXPECT_EQ(sim->erases() > 0, c.flashTouched);
  if (c.result == 0) EXPECT_EQ(sim->versionInFlash(), "V4.00A");  // the image is in the flash
}

// Lets a case name the one fault it needs inside an initializer list, while the other fields keep
// their defaults. The parameter is a plain function pointer, so the lambdas passed here can't
// capture anything.
flashsim::FlashFaults fault(void (*set)(flashsim::FlashFaults&)) {
  flashsim::FlashFaults f;
  set(f);
  return f;
}

// The platform and loader version checks give 22, instrument and firmware version 6, a loader that
// doesn't answer 14, and refused writes 12. A single refusal at frame 3 is made good by a retry,
// while refusals from frame 2 on use up the retries. The case names become part of the test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoadOutcome,
    ::testing::Values(
        EntryOutcome{"written", {}, false, {}, 0, true},
        EntryOutcome{"other_platform", {{"Platform", "OTHER-SERIES"}}, false, {}, 22, false},
        EntryOutcome{"loader_too_old", {{"BlVer", "3.00"}}, false, {}, 22, false},
        EntryOutcome{"wrong_instrument", {{"InstrID", "0x07000000"}}, false, {}, 6, false},
        EntryOutcome{"incompatible", {{"CompatibleFwVer", "V9.99"}}, false, {}, 6, false},
        // Details mode reads the version and lets any version through.
        EntryOutcome{"incompatible_in_details_mode", {{"CompatibleFwVer", "V9.99"}}, true, {}, 0, true},
        EntryOutcome{"compatible", {{"CompatibleFwVer", "V0.99, V1.23A"}}, true, {}, 0, true},
        // The erase answer is the one byte 0x06; a stray byte behind it is
        // not read as the next frame's answer.
        EntryOutcome{"erase_ack_with_a_stray_byte", {}, false,
                     fault([](flashsim::FlashFaults& f) { f.eraseAckTail = true; }), 0, true},
        EntryOutcome{"one_nak_is_retried", {}, false, fault([](flashsim::FlashFaults& f) { f.nakFrame = 3; }), 0, true},
        EntryOutcome{"writes_refused", {}, false, fault([](flashsim::FlashFaults& f) { f.nakFrom = 2; }), 12, true},
        // A complete image counts as written though the start is refused.
        EntryOutcome{"start_refused", {}, false, fault([](flashsim::FlashFaults& f) { f.refuseRun = true; }), 0, true},
        EntryOutcome{"silent_loader", {}, false, fault([](flashsim::FlashFaults& f) { f.silentBootLoader = true; }), 14,
                     false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoadCase, SavedAreaSurvivesTheUpgrade) {
  // Calibration bytes in 0x3000..0x30FF are read back first and written
  // again, with the sector they sit in, during the erase.
  const std::string ini = EntryIni("P", {}, "[Save Before Erase]\nSBE Area=1\n[SBE Area 1]\nStart=12288\nEnd=12543\nPriority=1\n");
  // The block covers 0x3000 to 0x31FF with 0x77, so its first half collides with the saved area
  // and its second half doesn't. The three bytes at 0 sit in another sector.
  auto pkg = MakePackage(ws, "sbe", {{0, {ini, MakeHex({{0x3000, std::vector<uint8_t>(0x200, 0x77)}, {0, {1, 2, 3}}})}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  // This is a copy of the flash, so changes to it reach the instrument only through setFlash.
  auto flash = sim->flash();
  // Each byte holds its own offset, so a shifted or swapped piece of the saved area fails the
  // comparison, not just an erased one.
  for (int i = 0; i < 0x100; ++i) flash[0x3000 + i] = static_cast<uint8_t>(i);
  sim->setFlash(flash);
  SimLine line(sim);
  auto [code, r] = run(options(line, pkg));
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
  flash = sim->flash();
  for (int i = 0; i < 0x100; ++i) ASSERT_EQ(flash[0x3000 + i], i) << i;
  EXPECT_EQ(flash[0x3100], 0x77);  // the package's bytes after the area
  // A byte of the block at address 0 shows that the rest of the package was written as well.
  EXPECT_EQ(flash[1], 2);
}

TEST_F(RoadCase, InfoAreasAreErasedFromThePackageWithN) {
  // The ini takes decimal addresses: 20480 to 20735 is 0x5000 to 0x50FF.
  const std::string ini = EntryIni("P", {}, "[INFO]\nInfoNum=1\n[INFO 1]\nStart=20480\nEnd=20735\n");
  // The package has data only at 0 to 2. Nothing is written at 0x5000, so that byte can change
  // only through the erase.
  auto pkg = MakePackage(ws, "info", {{0, {ini, MakeHex({{0, {1, 2, 3}}})}}});
  for (bool keep : {true, false}) {
    // Each round needs a new instrument, because the first one changes the flash.
    auto sim = std::make_shared<Instrument>(Instrument::Config{});
    auto flash = sim->flash();
    flash[0x5000] = 0x42;
    sim->setFlash(flash);
    SimLine line(sim);
    auto o = options(line, pkg);
    o.keepInfoAreas = keep;
    auto [code, r] = run(std::move(o));
    EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
    // The marker 0x42 stays when the areas are kept; without that the erase leaves 0xFF.
    EXPECT_EQ(sim->flash()[0x5000], keep ? 0x42 : 0xFF) << keep;
  }
}

TEST_F(RoadCase, AHalfWrittenFlashIsNotStarted) {
  auto pkg = MakePackage(ws, "one", {{0, {EntryIni("P"), MakeHex(appBlocks("V4.00A", 7))}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  // Every write is refused from the first frame on, so the image can't become complete.
  sim->faults.nakFrom = 1;
  SimLine line(sim);
  auto [code, r] = run(options(line, pkg));
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 12);
  EXPECT_TRUE(r->StayedInBootLoader());
  // Not even an attempt at a start is allowed: the instrument counts none and stays in its boot
  // loader, where it can be loaded again.
  EXPECT_EQ(sim->runs(), 0);
  EXPECT_EQ(sim->mode(), Instrument::Mode::BootLoader);
}

TEST_F(RoadCase, ARefusedStartAfterACompleteWriteSucceedsAndSaysSo) {
  auto pkg = MakePackage(ws, "one", {{0, {EntryIni("P"), MakeHex(appBlocks("V4.10A", 7))}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  sim->faults.refuseRun = true;
  SimLine line(sim);
  auto [code, r] = run(options(line, pkg));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_succeeded, 1);
  EXPECT_EQ(sim->versionInFlash(), "V4.10A");  // the whole image is in the flash
  EXPECT_FALSE(sim->appStarted());
  // The lines are joined first, so the search doesn't depend on which line, or how many, the
  // message is spread over.
  std::string always;
  for (auto& l : sink.always) always += l;
  EXPECT_NE(always.find("did not acknowledge the start"), std::string::npos);
}

TEST_F(RoadCase, ExtraTimeAddsUpOverTheEntries) {
  auto pkg = MakePackage(ws, "two",
                         {{0, {EntryIni("A", {{"ExtraAckTimeout", "100"}}), MakeHex(appBlocks("V1.00A", 1))}},
                          {1, {EntryIni("B", {{"ExtraAckTimeout", "-5000"}}), MakeHex(appBlocks("V1.01A", 2))}},
                          {2, {EntryIni("C", {{"ExtraAckTimeout", "200"}}), MakeHex(appBlocks("V1.02A", 3))}}},
                         "[Package]\nUpgradeSequence=1,2,3\n");
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  SimLine line(sim);
  auto o = options(line, pkg);
  // Key 1 is the middle entry in either direction of counting, so this is B with its -5000.
  EXPECT_EQ(o.package.firmwares.at(1).m_extraAckTimeout, 0);  // never below 0
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 0);
  // 100 + 0 + 200. Had the negative value been kept, the sum would be -4700.
  EXPECT_EQ(r->ExtraTime(), 300);
}

TEST_F(RoadCase, PortOutsideTheComRangeEndsTheRunWithFour) {
  auto pkg = MakePackage(ws, "one", {{0, {EntryIni("P"), MakeHex(appBlocks("V4.00A", 7))}}});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  SimLine line(sim);
  auto o = options(line, pkg);
  Switches sw;
  // The parser turns a number outside the range into 0, and the port 7 that options() has set is
  // then replaced by it.
  ParseCommandLine("-c 263", sw);  // 263 & 0xFF would be COM 7
  o.comPort = sw.comPort;
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 4);
  // The link saw no byte at all, so the port was refused before anything was sent.
  EXPECT_EQ(line.link.bytesIn(), 0u);
}

TEST_F(RoadCase, EmptyLoaderVersionLoadsTheEntryThroughTheIsp) {
  // The ISP target's flash: data only in sector 1 of an LPC2214.
  std::vector<uint8_t> code(0x2000);
  // The cast keeps the low byte, so the pattern wraps: i = 37 gives 259, stored as 3.
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7);
  std::string hex = MakeHex({{0x2000, code}});
  auto pkg = MakePackage(ws, "isp", {{0, {EntryIni("P", {{"BlVer", ""}}), hex}}});
  Instrument::Config cfg;
  // Without a boot loader the instrument can be reached only through its ISP.
  cfg.hasBootLoader = false;
  auto sim = std::make_shared<Instrument>(cfg);
  SimLine line(sim);
  // The name is rc in this test because code already holds the image bytes.
  auto [rc, r] = run(options(line, pkg));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_succeeded, 1);
  ASSERT_FALSE(sink.always.empty());
  EXPECT_EQ(sink.always.back(), "Firmware loaded. Please reset the unit!");
  qfwtest::writeText(ws / "isp.hex", hex);
  // Reads only the window of 0x2000 bytes from 0x2000, hence the same offset into the flash in the
  // comparison below.
  auto expected = IntelHexImage(ws / "isp.hex", 0x2000, 0x2000);
  auto flash = sim->flash();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + 0x2000));
  // Sector 1 went first, sector 0 (the vector checksum) last.
  auto cmds = sim->ispCommands();
  // The ISP's copy command takes the flash address, the RAM address and the byte count: 8192 is
  // the start of sector 1, and 1073742336 is 0x40000200 in RAM.
  auto c1 = std::find(cmds.begin(), cmds.end(), "C 8192 1073742336 8192");
  auto c0 = std::find(cmds.begin(), cmds.end(), "C 0 1073742336 8192");
  // One test covers both commands. If the copy to sector 1 is missing, c1 is the end and can't be
  // less than c0; if the copy to sector 0 is missing, the second part fails.
  EXPECT_TRUE(c1 < c0 && c0 != cmds.end());
}

TEST_F(RoadCase, EmbeddedBootLoaderIsLoadedThroughTheIspAndTheRoadGoesOn) {
  // The boot-loader package "BOOT" 216: its HEX carries the loader's mark.
  std::string mark = "QELLOADER";
  std::vector<uint8_t> loader(mark.begin(), mark.end());
  // The folder must exist before the rename below can move the package into it.
  fs::create_directories(ws / "boot");
  auto bootPkg = MakePackage(ws, "216", {{0, {EntryIni("Loader"), MakeHex({{0x30000, loader}})}}});
  fs::rename(bootPkg, ws / "boot" / "216.qfw");
  // BlVer keeps its default here, unlike in the test before, so the entry isn't finished with the
  // ISP load: the application follows through the newly loaded boot loader.
  auto pkg = MakePackage(ws, "app", {{0, {EntryIni("P", {}, "[Programmer]\nBootloaderName=3VOVI\n"), MakeHex(appBlocks("V5.00A", 9))}}});
  Instrument::Config cfg;
  cfg.hasBootLoader = false;
  auto sim = std::make_shared<Instrument>(cfg);
  SimLine line(sim);
  auto [rc, r] = run(options(line, pkg));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0);
  // The loader's package is shown first and then the application's again, which makes two.
  ASSERT_EQ(sink.shown.size(), 2u);
  EXPECT_EQ(fs::path(sink.shown[0].first).filename(), "216.qfw");
  EXPECT_EQ(fs::path(sink.shown[1].first).filename(), "app.qfw");
  EXPECT_EQ(sim->firmware(), "V5.00A");
}

TEST_F(RoadCase, MissingBootLoaderResourceGivesTwentyTwo) {
  // The same entry as in the test above, but no 216.qfw is put in the boot folder, so the loader
  // it asks for can't be found.
  auto pkg = MakePackage(ws, "app", {{0, {EntryIni("P", {}, "[Programmer]\nBootloaderName=3VOVI\n"), MakeHex(appBlocks("V5.00A", 9))}}});
  Instrument::Config cfg;
  cfg.hasBootLoader = false;
  auto sim = std::make_shared<Instrument>(cfg);
  SimLine line(sim);
  auto [rc, r] = run(options(line, pkg));
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 22);
}

struct IspFault {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const IspFault& c, std::ostream* os) { *os << c.name; }
  const char* name;
  // Applied to the instrument's own faults, so it changes one field and leaves the others as they
  // are.
  void (*set)(flashsim::FlashFaults&);
  int result;
  int stage;  // box shown, -1 none
};

class RoadIspFault : public RoadCase, public ::testing::WithParamInterface<IspFault> {};

TEST_P(RoadIspFault, FailedLoadIsNoSuccess) {
  std::vector<uint8_t> code(0x100, 0x42);
  // The empty BlVer is what sends the entry through the ISP.
  auto pkg = MakePackage(ws, "isp", {{0, {EntryIni("P", {{"BlVer", ""}}), MakeHex({{0x2000, code}})}}});
  Instrument::Config cfg;
  cfg.hasBootLoader = false;
  auto sim = std::make_shared<Instrument>(cfg);
  GetParam().set(sim->faults);
  SimLine line(sim);
  auto [rc, r] = run(options(line, pkg));
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, GetParam().result);
  EXPECT_EQ(r->Firmwares().at(0).m_succeeded, 0);
  if (GetParam().stage >= 0) {
    // The whole list is compared, so a second failure box would fail the test too.
    EXPECT_EQ(sink.ispFailures, std::vector<int>{GetParam().stage});
  }
}

// Failures at stage 0 and stage 1 give 14. The checksum that is asked for again until the load
// gives up fails at stage 2 with 12, the code that refused writes also have on the boot loader's
// road.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoadIspFault,
    ::testing::Values(IspFault{"silent_sync", [](flashsim::FlashFaults& f) { f.silentSync = true; }, 14, 0},
                      IspFault{"echoed_question", [](flashsim::FlashFaults& f) { f.echoQuestion = true; }, 14, 0},
                      IspFault{"unknown_part", [](flashsim::FlashFaults& f) { f.unknownPartId = true; }, 14, 1},
                      IspFault{"echo_mismatch", [](flashsim::FlashFaults& f) { f.echoMismatch = true; }, 14, 1},
                      IspFault{"resend", [](flashsim::FlashFaults& f) { f.resendChecksum = true; }, 12, 2}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fttest
