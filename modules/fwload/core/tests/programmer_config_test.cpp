// The programmer table: range and id rules on XML text, then the package
// look-up and the executable check on real TPF files and folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "fwload/programmer_config.h"
#include "qfw_fixture.h"

using namespace qfwtest;

namespace {

// The wanted ids stand behind another entry and a comment, so a look-up has to walk the list. Id
// 0x3 has two firmware ranges, each beginning at its ver: 15005 falls under ver 10000, 20000 under
// ver 20000. Programmer id 5 has no item below, which the no_item case uses through instrument
// 0xA.
constexpr const char* kTable = R"(<?xml version="1.0"?>
<content>
  <instrument id="0x7"><fw ver="10000" programmer_id="9"/></instrument>
  <!-- a comment between entries is skipped -->
  <instrument id="0x3">
    <fw ver="10000" programmer_id="1" cmdlineApplication="-h 1 -u 5" cmdlineSensor="-h 2" supportmergedfw="0"/>
    <fw ver="20000" programmer_id="2" cmdlineWireless="-h 3" supportmergedfw="2"/>
  </instrument>
  <instrument id="0x5030000"><fw ver="10000" programmer_id="2"/></instrument>
  <instrument id="0xA"><fw ver="10000" programmer_id="5"/></instrument>
  <instrument id="0xB"><fw ver="10000" programmer_id="1"/></instrument>
  <programmer>
    <item id="1" pgname="Tool one" exe="flashtool" commport_ctrl_id="1234"/>
    <item id="2" pgname="Tool two" exe="other"/>
  </programmer>
</content>)";

// One look-up in kTable and its expected result. The fields after found count for hits alone; rows
// that expect a miss fill them with zeros and empty texts that Parse does not compare.
struct TableCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint32_t instrumentId;
  uint32_t firmware;
  bool found;
  int programmerId;
  const char* exe;
  int ctrlId;
  // True for a supportmergedfw of 2, false for 0 and for a missing attribute, as in both_bytes.
  bool merged;
  const char* application;
};

class Table : public ::testing::TestWithParam<TableCase> {};

TEST_P(Table, Parse) {
  const TableCase& c = GetParam();
  fwload::ProgrammerSettings s;
  ASSERT_EQ(fwload::ParseProgrammerTable(kTable, c.instrumentId, c.firmware, s), c.found);
  if (!c.found) return;
  EXPECT_EQ(s.programmerId, c.programmerId);
  EXPECT_EQ(s.exe, c.exe);
  EXPECT_EQ(s.commPortCtrlId, c.ctrlId);
  EXPECT_EQ(s.mergedFirmware, c.merged);
  EXPECT_EQ(s.cmdlineApplication, c.application);
}

// The ids pin how an instrument word is matched to an entry: 0x00030000 and 0x03000000 both find
// 0x3, 0x05031234 finds 0x5030000 without regard to its low half, and 0xFB finds 0xB. At the
// firmware bounds, 9999 lies below the first ver and misses, while 999999 still falls in the last
// range, which has no upper end. Item 2 has no commport_ctrl_id, and its rows expect 1006.
INSTANTIATE_TEST_SUITE_P(
    Cases, Table,
    ::testing::Values(
        TableCase{"first_range", 0x00030000, 15005, true, 1, "flashtool", 1234, false, "-h 1 -u 5"},
        TableCase{"at_first_bound", 0x00030000, 10000, true, 1, "flashtool", 1234, false, "-h 1 -u 5"},
        TableCase{"second_range", 0x00030000, 20000, true, 2, "other", 1006, true, ""},
        TableCase{"open_top", 0x00030000, 999999, true, 2, "other", 1006, true, ""},
        TableCase{"below_first", 0x00030000, 9999, false, 0, "", 0, false, ""},
        TableCase{"byte3_only", 0x03000000, 15005, true, 1, "flashtool", 1234, false, "-h 1 -u 5"},
        TableCase{"both_bytes", 0x05030000, 10000, true, 2, "other", 1006, false, ""},
        TableCase{"low_bits_cleared", 0x05031234, 10000, true, 2, "other", 1006, false, ""},
        TableCase{"flag_bits_cleared", 0x000000FB, 10000, true, 1, "flashtool", 1234, false, ""},
        TableCase{"small_id", 0x0000000B, 10000, true, 1, "flashtool", 1234, false, ""},
        TableCase{"no_item", 0x0000000A, 10000, false, 0, "", 0, false, ""},
        TableCase{"no_entry", 0x00000009, 10000, false, 0, "", 0, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableText, BrokenDocumentsMiss) {
  fwload::ProgrammerSettings s;
  for (const char* xml : {"", "<content>", "<other/>", "<content><instrument id=\"0x3\"/></content>",
                          "<content><instrument id=\"0x3\"><fw ver=\"1\"/></instrument></content>"})
    EXPECT_FALSE(fwload::ParseProgrammerTable(xml, 0x00030000, 10000, s)) << xml;
}

TEST(TableText, LongTextsAreCut) {
  std::string longLine(150, 'x');
  // Neither the fw element nor the item has an id here, and the look-up is still expected to pair
  // them. The similar text in the test above misses because it has no programmer list.
  std::string xml = "<content><instrument id=\"0x3\"><fw ver=\"1\" cmdlineApplication=\"" + longLine +
                    "\"/></instrument><programmer><item exe=\"" + longLine + "\"/></programmer></content>";
  fwload::ProgrammerSettings s;
  ASSERT_TRUE(fwload::ParseProgrammerTable(xml, 0x00030000, 5, s));
  EXPECT_EQ(s.cmdlineApplication.size(), 99u);
  EXPECT_EQ(s.exe.size(), 99u);
}

// A host folder with packages packed by tpftool and a Programmer folder.
class HostFolder : public ::testing::Test {
protected:
  // An empty xml leaves out the fw entry, while other keeps the package from being empty. The
  // source folder is named after the output's file name alone and is not cleared, so give packages
  // in one test different file names; otherwise an fw from an earlier call would be packed again.
  void packTable(const fs::path& out, const std::string& xml) {
    fs::path dir = ws / ("src-" + out.filename().string());
    fs::create_directories(dir);
    if (!xml.empty()) writeText(dir / "fw", xml);
    writeText(dir / "other", "x");
    fs::create_directories(out.parent_path());
    ASSERT_EQ(run(std::string(TPFTOOL_PATH) + " pack " + quote(dir) + " " + quote(out) + " >/dev/null"), 0);
  }
  void addProgram(const std::string& name, mode_t mode = 0755) {
    fs::create_directories(ws / "host/Programmer");
    writeText(ws / "host/Programmer" / name, "#!/bin/sh\n");
    ::chmod((ws / "host/Programmer" / name).c_str(), mode);
  }
  // The fixed firmware 15005 lands in the first range of id 0x3 and so on item 1, the one whose
  // exe text the tests exchange.
  int read(std::string_view driver, uint32_t id, fwload::ProgrammerSettings& s, fs::path* exe) {
    return fwload::ReadProgrammerSettings(ws / "host", driver, id, 15005, s, exe);
  }
  Workspace ws;
};

TEST_F(HostFolder, DriverPackageFirstThenProgrammerTpf) {
  packTable(ws / "host/programmer.tpf", kTable);
  std::string driverTable = kTable;
  // The find hits item 1, and 15 is the length of the attribute with its quotes: 5 + 9 + 1. The
  // two packages then differ in the program name, so s.exe tells which one was read.
  driverTable.replace(driverTable.find("exe=\"flashtool\""), 15, "exe=\"drivertool\"");
  packTable(ws / "host/Additional/05030000.tpf", driverTable);
  packTable(ws / "host/Additional/00000003.tpf", "");  // no "fw" entry
  addProgram("flashtool");
  addProgram("drivertool");

  fwload::ProgrammerSettings s;
  fs::path exe;
  EXPECT_EQ(read("Additional\\05030000.tpf", 0x00030000, s, &exe), 0);
  EXPECT_EQ(s.exe, "drivertool");
  EXPECT_EQ(exe, ws / "host/Programmer/drivertool");
  // A driver package without fw is no error: the search goes on to programmer.tpf, as it does for
  // the empty driver path below.
  EXPECT_EQ(read("Additional\\00000003.tpf", 0x00030000, s, &exe), 0);
  EXPECT_EQ(s.exe, "flashtool");
  EXPECT_EQ(read("", 0x00030000, s, &exe), 0);
  EXPECT_EQ(s.exe, "flashtool");
  // A driver path that leaves the host's folder is not followed.
  packTable(ws / "outside.tpf", driverTable);
  // The outside package exists and names drivertool, so getting flashtool shows that it was passed
  // over and not just absent.
  EXPECT_EQ(read("..\\outside.tpf", 0x00030000, s, &exe), 0);
  EXPECT_EQ(s.exe, "flashtool");
}

TEST_F(HostFolder, NoPackageIs259) {
  fwload::ProgrammerSettings s;
  // First there is no package at all, then a programmer.tpf without fw; both give the same code.
  // The null pointer shows that a caller may leave out the executable's path.
  EXPECT_EQ(read("", 0x00030000, s, nullptr), fwload::kResultNoProgrammer);
  packTable(ws / "host/programmer.tpf", "");
  EXPECT_EQ(read("", 0x00030000, s, nullptr), fwload::kResultNoProgrammer);
}

struct ExeCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const ExeCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* exe;
  bool plain;      // one plain file name: the module knows its path
  bool startable;  // a regular executable file there
};
// HostFolder already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class Executable : public HostFolder, public ::testing::WithParamInterface<ExeCase> {};

// A table entry for the instrument always loads the module (259 is only for
// no entry); the executable is judged when the programmer is started.
TEST_P(Executable, OnlyPlainNamesOfProgramsInTheFolderStart) {
  const ExeCase& c = GetParam();
  std::string table = kTable;
  table.replace(table.find("exe=\"flashtool\""), 15, std::string("exe=\"") + c.exe + "\"");
  packTable(ws / "host/programmer.tpf", table);
  addProgram("flashtool");
  addProgram("plain.txt", 0644);
  fs::create_directories(ws / "host/Programmer/folder");
  fs::create_directories(ws / "host/Programmer/sub");
  // This program and the escape file below are real executables, so their cases are refused for
  // the form of the name and not because the target is missing.
  addProgram("sub/tool");
  writeText(ws / "host/escape", "#!/bin/sh\n");
  ::chmod((ws / "host/escape").c_str(), 0755);

  fwload::ProgrammerSettings s;
  // Preset to a text that is not empty, so the empty check below shows that the call cleared it.
  fs::path exe = "unset";
  EXPECT_EQ(read("", 0x00030000, s, &exe), 0);
  EXPECT_EQ(s.exe, c.exe);
  if (c.plain) EXPECT_EQ(exe, ws / "host/Programmer" / c.exe);
  else EXPECT_TRUE(exe.empty()) << exe;
  // The two answers part here: for plain.txt the settings give a path, yet this call returns
  // nothing because the file has mode 0644. The cases absent and folder end the same way.
  const auto found = fwload::ResolveProgrammerExe(ws / "host/Programmer", c.exe);
  EXPECT_EQ(found.has_value(), c.startable);
  if (found) EXPECT_EQ(*found, ws / "host/Programmer" / c.exe);
}

INSTANTIATE_TEST_SUITE_P(Cases, Executable,
                         ::testing::Values(ExeCase{"plain", "flashtool", true, true},
                                           ExeCase{"missing", "absent", true, false},
                                           ExeCase{"empty", "", false, false},
                                           ExeCase{"parent", "../escape", false, false},
                                           ExeCase{"backslash", "..\\escape", false, false},
                                           ExeCase{"subfolder", "sub/tool", false, false},
                                           ExeCase{"absolute", "/bin/sh", false, false},
                                           ExeCase{"not_executable", "plain.txt", true, false},
                                           ExeCase{"folder", "folder", true, false},
                                           ExeCase{"dots", "..", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shipped programmer.tpf covers both families with the "flashtool" item.
TEST(ShippedTable, CoversSimulatedInstrumentAndKorrin2) {
  // The test run has to set this variable to the folder holding the shipped programmer.tpf;
  // without it the test fails and is not skipped.
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  Workspace ws;
  fs::create_directories(ws / "Programmer");
  fs::copy_file(fs::path(bin) / "programmer.tpf", ws / "programmer.tpf");
  writeText(ws / "Programmer/flashtool", "#!/bin/sh\n");
  ::chmod((ws / "Programmer/flashtool").c_str(), 0755);
  for (uint32_t id : {0x05030000u, 0x00030000u}) {
    fwload::ProgrammerSettings s;
    fs::path exe;
    EXPECT_EQ(fwload::ReadProgrammerSettings(ws.dir(), "", id, 10000, s, &exe), 0) << std::hex << id;
    EXPECT_EQ(s.exe, "flashtool");
    // The Parse cases expect 1006 for an item without commport_ctrl_id, so this holds whether the
    // shipped item writes the number or leaves it out.
    EXPECT_EQ(s.commPortCtrlId, 1006);
    EXPECT_FALSE(s.cmdlineApplication.empty());
  }
}

}  // namespace
