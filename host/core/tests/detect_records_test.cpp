// The detection records on their own: sub-module replies, the identity of a
// station's controller, the relay topology, the topology read from a station,
// the module record of both sources, and the detected list's rules.
#include <gtest/gtest.h>

#include <cstring>

#include "corehelp/input_parameters.h"
#include "detect_fixture.h"
#include "fake_packages.h"
#include "hostcore/detection.h"
#include "hostcore/identity_reader.h"
#include "hostcore/module_record.h"
#include "hostcore/station_access.h"
#include "platform/folders.h"

using namespace hostcore;
using namespace detecttest;
namespace fs = std::filesystem;

namespace {

// A radio-type table with type 5 ("LoRa", type 3).
struct Tables {
  // Members are built in declaration order: packages has to stand before tables, whose initializer
  // takes packages.Reader().
  FakePackages packages;
  SupportedInstruments tables{"/nonexistent-program-folder", packages.Reader()};
  Tables() {
    // The table must be in the package before the load below, under the same folder that tables
    // was given.
    packages.Put("/nonexistent-program-folder/general.tpf", "instr_lookup",
                 "<content><radio_type id=\"5\" type=\"3\" name=\"LoRa\"/></content>");
    tables.LoadSupportedInstruments();
  }
};

// Pads the given bytes with zeros up to total. A total below the head's length would cut the head,
// since resize works both ways.
Bytes Reply(std::initializer_list<uint8_t> head, size_t total) {
  Bytes b(head);
  b.resize(total, 0);
  return b;
}

TEST(SubModuleReply, Forms) {
  Tables t;
  DetectedListHost host(&t.tables);
  struct Case {
    const char* name;
    Bytes reply;
    uint8_t revision;
    bool ok;
    uint32_t id;
    uint8_t kind;
    std::string name0;
    uint8_t hasSerial;
  };
  // Revision 2: n, flags0, flags1, then the big-endian id at n + 1.
  Bytes rev2 = Reply({3, 0xA1, 0xA2, 0, 0, 0, 0, 5}, 30);
  // With n 3 the id fills bytes 4 to 7 and the serial bytes 8 to 27. Byte 9 is the second of the
  // serial and byte 8 stays 0, yet the case expects hasSerial to be 1.
  rev2[9] = 'S';
  Bytes rev2Short = Reply({8, 0xA1, 0xA2}, 30);  // needs 8 + 25 bytes
  // Revision 1 has its flags at 0 and 1 and its id at 2 to 5, here 00 00 01 00. The case expects
  // kind 0 and a name that still holds the flag bytes.
  Bytes rev1 = Reply({0xB1, 0xB2, 0, 0, 0x01, 0x00}, 26);  // id 256: no lookup
  // Id 9 is low enough to be looked up but the table lists only 5. The reply is still accepted,
  // with kind 0 and an empty name.
  Bytes rev1Unknown = Reply({0xB1, 0xB2, 0, 0, 0, 9}, 26);
  Case cases[] = {
      {"revision 2 radio", rev2, 2, true, 5, 3, "LoRa", 1},
      {"revision 2 short for n", rev2Short, 2, false, 0, 0, "", 0},
      {"any reply under 26 bytes", Reply({1, 2}, 25), 1, false, 0, 0, "", 0},
      {"id above 255 keeps its name bytes", rev1, 1, true, 256, 0, "\x02\xB1\xB2", 0},
      {"radio type not listed", rev1Unknown, 1, true, 9, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SubModuleInfo s;
    ASSERT_EQ(c.ok, ParseSubModuleReply(c.reply.data(), c.reply.size(), c.revision, s, &host));
    // A refused reply is checked for its return value alone; what it leaves in the record is not
    // part of the rule.
    if (!c.ok) continue;
    EXPECT_EQ(c.id, s.id);
    EXPECT_EQ(c.kind, s.kind);
    EXPECT_EQ(c.name0, std::string(s.name));
    EXPECT_EQ(c.hasSerial, s.hasSerial);
  }
}

// Each form's length rule, one byte short of it, on it and one over: the
// serial is the 20 bytes after the id, "ABCDEFGHIJKLMNOPQRST", and a byte past
// them ('Z') is never taken into it.
TEST(SubModuleReply, LengthRuleBoundaries) {
  // The rules follow from the layout: revision 1 needs 2 flag bytes, 4 of id and 20 of serial,
  // which is 26. Revision 2 has its id at n + 1 and so needs n + 1 + 4 + 20 = n + 25. For n 0 that
  // would be 25, but the minimum of 26 for every reply still applies.
  Tables t;
  DetectedListHost host(&t.tables);
  struct Case {
    const char* name;
    uint8_t revision;
    uint8_t n;        // revision 2's name length (its id stands at n + 1)
    size_t length;
    bool ok;
  };
  const Case cases[] = {
      {"revision 1, 25 bytes (rule 26)", 1, 0, 25, false},
      {"revision 1, 26 bytes", 1, 0, 26, true},
      {"revision 1, 27 bytes", 1, 0, 27, true},
      {"revision 2, n 3, 27 bytes (rule n + 25 = 28)", 2, 3, 27, false},
      {"revision 2, n 3, 28 bytes", 2, 3, 28, true},
      {"revision 2, n 3, 29 bytes", 2, 3, 29, true},
      {"revision 2, n 8, 32 bytes (rule 33)", 2, 8, 32, false},
      {"revision 2, n 8, 33 bytes", 2, 8, 33, true},
      {"revision 2, n 8, 34 bytes", 2, 8, 34, true},
      {"revision 2, n 0, 25 bytes (rule 26 for every reply)", 2, 0, 25, false},
      {"revision 2, n 0, 26 bytes", 2, 0, 26, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t idAt = c.revision == 2 ? c.n + 1u : 2u;
    // Filling with 'Z' makes a serial read from the wrong place, or one byte too far, show up in
    // the comparison.
    Bytes reply(c.length, 'Z');
    if (c.revision == 2) reply[0] = c.n;
    // The bound on c.length keeps the short cases from writing past the reply. The id is
    // big-endian, so 7 goes into its last byte.
    for (size_t k = 0; k < 4 && idAt + k < c.length; ++k) reply[idAt + k] = k == 3 ? 0x07 : 0;  // id 7
    for (size_t k = 0; k < 20 && idAt + 4 + k < c.length; ++k) reply[idAt + 4 + k] = static_cast<uint8_t>('A' + k);
    SubModuleInfo s;
    ASSERT_EQ(c.ok, ParseSubModuleReply(reply.data(), reply.size(), c.revision, s, &host));
    if (!c.ok) continue;
    EXPECT_EQ(7u, s.id);
    // The explicit 20 compares every serial byte without relying on a terminator.
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRST", std::string(s.serial, 20));
  }
}

// The system file names the controller by a one-based index. Index 2 must pick the second record,
// so the first one, "OTHER", shows up if the index is taken as zero-based.
TEST(StationIdentity, FromControllerRecord) {
  station::System_File_Structure sys;
  station::Controller_File_Structure ctrl;
  ASSERT_EQ(0, station::ParseDescriptionFile(SystemFile(2, {{1, 1}}), true, sys));
  ASSERT_EQ(0, station::ParseDescriptionFile(
                   Description({Record("OTHER", 1, "X", "Y", 1, 0, 0),
                                Record("CTRL-0000000000001", 0x04010000, "DS2", "Dock", 1, 24, 'A', 0x43)}),
                   false, ctrl));
  InstrumentInfoToGet r;
  ASSERT_TRUE(IdentityFromStationRecords(sys, ctrl, r));
  EXPECT_STREQ("CTRL-0000000000", r.serial);  // at most 15 characters
  EXPECT_EQ(0x04010000u, r.idValue());
  // The number is major * 10000 + minor * 100 + the letter's place in the alphabet: 1.24A gives
  // 10000 + 2400 + 1 = 12401.
  EXPECT_EQ(12401, r.firmwareNumber);
  EXPECT_EQ(u"V1.24A", std::u16string(r.firmwareText));
  // The record's option byte is 0x43, which has bits 0, 1 and 6 set.
  EXPECT_EQ(1, r.optionBit0);
  EXPECT_EQ(1, r.optionBit1);
  EXPECT_EQ(1, r.optionBit6);
  EXPECT_EQ(1, r.link.stationPick);
  EXPECT_EQ(1, r.link.stationMode);

  // Index 0 names no controller, and 3 lies past the two records of ctrl. Both must be refused
  // rather than read outside the list.
  struct Bad {
    const char* name;
    Bytes system;
  } bad[] = {{"controller index 0", SystemFile(0, {})}, {"index past the list", SystemFile(3, {})}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    station::System_File_Structure s;
    station::ParseDescriptionFile(b.system, true, s);
    InstrumentInfoToGet x;
    EXPECT_FALSE(IdentityFromStationRecords(s, ctrl, x));
  }
  station::System_File_Structure noRecords;
  // Here the file is 128 zero bytes and holds no record to take an index from. The result is false
  // although r is still filled from the call that succeeded.
  station::ParseDescriptionFile(Bytes(128, 0), true, noRecords);
  EXPECT_FALSE(IdentityFromStationRecords(noRecords, ctrl, r));
}

// Builds an identity as if it came from a serial link on COM7. Serials longer than 15 characters
// are cut. The link fields are set after dxbDefault, because that assignment replaces the whole
// header, and InstrumentInfoToWide comes last, when the narrow fields are complete.
InstrumentInfoToGet Info(const char* serial, uint32_t id, const char* product, int firmware, uint8_t cradle = 0) {
  InstrumentInfoToGet r;
  std::strncpy(r.serial, serial, 15);
  r.setIdValue(id);
  std::strncpy(r.productName, product, 99);
  std::strncpy(r.modelName, "MODEL", 99);
  r.firmwareNumber = firmware;
  r.link = corehelp::dxbDefault();
  r.link.transport = DXB_TRANSPORT_SERIAL;
  r.link.serialPort = 7;
  r.link.version = 21;
  r.link.cradle = cradle;
  InstrumentInfoToWide(r);
  return r;
}

// The relay box becomes the one cradle and the instrument behind it the one docked instrument, so
// later code can treat the pair as a station with a single occupied slot.
TEST(RelayTopology, OneCradleWithTheInstrument) {
  DetectedInstrument station;
  station.info = Info("RELAY-1", 0x02000000, "Relay", 10200);
  InstrumentInfoToGet inst = Info("INST-9", 0x05030000, "Gas", 12305, 0x81);
  inst.optionBit6 = 1;
  std::memcpy(inst.subBoardFirmware, "V1.05C", 6);
  inst.subModuleCount = 2;
  inst.subModules[1].id = 7;
  inst.subModules[1].kind = 1;
  std::memcpy(inst.subModules[1].serial, "R2", 2);
  BuildRelayTopology(station, inst);

  const StationTopology& t = station.topology;
  ASSERT_TRUE(t.present());
  EXPECT_FALSE(t.hasControllerRecords());
  EXPECT_EQ(1, t.system->header[32]);
  EXPECT_EQ(1, t.system->header[36]);
  EXPECT_EQ(1, t.system->header[4]);
  // Slots and indexes are one-based: slot 1 holds index 1, which is record(0) in memory.
  // Controller index 0 means there is none, matching hasControllerRecords being false.
  EXPECT_EQ(1u, t.cradleIndex(1));
  EXPECT_EQ(1u, t.instrumentIndex(1));
  EXPECT_EQ(0u, t.controllerIndex());
  ASSERT_EQ(1u, t.cradles->count());
  ASSERT_EQ(1u, t.instruments->count());
  EXPECT_STREQ("RELAY-1", reinterpret_cast<const char*>(t.cradles->record(0)));
  const uint8_t* i = t.instruments->record(0);
  EXPECT_STREQ("INST-9", reinterpret_cast<const char*>(i));
  // Firmware 12305 is split again for the record: 12305 / 10000 = 1, then 23, and a remainder of 5
  // gives the fifth letter, 'E'.
  EXPECT_EQ(1, i[68]);
  EXPECT_EQ(23, i[69]);
  EXPECT_EQ('E', i[70]);
  // Only optionBit6 was set, so the option byte is 1 << 6 = 0x40.
  EXPECT_EQ(0x40, i[88]);
  // Byte 109 carries the link's version, which Info sets to 21. Byte 110 carries address1, which
  // Info leaves as dxbDefault gave it.
  EXPECT_EQ(21, i[109]);
  EXPECT_EQ(5, i[110]);
  // "V1.05C" is stored as two binary numbers and a letter character, not as text.
  EXPECT_EQ((std::array<uint8_t, 3>{1, 5, 'C'}), (std::array<uint8_t, 3>{i[96], i[97], i[98]}));
  const SubModuleBlock& b = (*t.subModules)[0];
  EXPECT_EQ(2, b[32]);
  EXPECT_STREQ("INST-9", reinterpret_cast<const char*>(b.data() + 33));
  // A block is a 128-byte header followed by 128 bytes for each sub-module, so entry 1 starts at
  // 128 + 128 = 256. Within it the kind stands at 3, the id from 4 and the serial from 8.
  EXPECT_EQ(7, b[128 + 128 + 4]);
  EXPECT_EQ(1, b[128 + 128 + 3]);
  EXPECT_EQ('R', b[128 + 128 + 8]);

  // What the project file stores of it reads back the same.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(SerializeTopology(t, bytes));
  StationTopology back;
  ASSERT_TRUE(ParseTopology(bytes.data(), bytes.size(), back));
  EXPECT_EQ(t.instruments->records, back.instruments->records);
  EXPECT_EQ(1u, back.instrumentIndex(1));

  // A blank letter and an unreadable sub-board text.
  InstrumentInfoToGet plain = Info("P", 1, "P", 12300);
  std::memcpy(plain.subBoardFirmware, "garbage", 7);
  StationRecord rec = StationRecordFromInfo(plain, true);
  // 12300 ends in 00, which stands for no letter and is written as a space.
  EXPECT_EQ(' ', rec[70]);
  // A text that is not in the version form leaves the major number at 0 instead of failing the
  // whole record.
  EXPECT_EQ(0, rec[96]);
}

// All steps share one host, so each count builds on the calls before it. The call returns 1 for a
// new entry, for a duplicate and for an instrument that ends up unlisted, so only the snapshot
// tells what happened to the list.
TEST(DetectedList, DuplicatesAndRelayMerge) {
  DetectedListHost host;
  DetectedInstrument a;
  a.info = Info("SN-1", 0x05030000, "Gas", 12301);
  EXPECT_EQ(1, ReadInstrumentIdentity(1, nullptr, a.info.link, a, nullptr, host));
  DetectedInstrument again = a;
  EXPECT_EQ(1, ReadInstrumentIdentity(1, nullptr, a.info.link, again, nullptr, host));
  DetectedInstrument otherPort = a;
  // The port belongs to what makes an entry distinct: the same serial and model on COM8 is listed
  // beside the one on COM7.
  otherPort.info.link.serialPort = 8;
  EXPECT_EQ(1, ReadInstrumentIdentity(1, nullptr, otherPort.info.link, otherPort, nullptr, host));
  // The model code masks bits 4..7 and 15: the same instrument.
  DetectedInstrument sameModel = a;
  sameModel.info.setIdValue(0x05030000 | 0x80F0);
  EXPECT_EQ(1, ReadInstrumentIdentity(1, nullptr, a.info.link, sameModel, nullptr, host));
  EXPECT_EQ(2u, host.Snapshot().size());

  // An instrument behind the relay of the station on COM7 folds into it.
  DetectedInstrument behind;
  // Cradle 0x81 marks the instrument as reached through a relay, and Info's serial port 7 is what
  // ties it to SN-1.
  behind.info = Info("SN-9", 0x05040000, "Behind", 12301, 0x81);
  EXPECT_EQ(1, ReadInstrumentIdentity(1, nullptr, behind.info.link, behind, nullptr, host));
  auto list = host.Snapshot();
  ASSERT_EQ(2u, list.size());
  // The order is part of the check: after the merge the station on COM7 stands behind the
  // untouched entry on COM8.
  EXPECT_EQ(8, list[0].info.link.serialPort);
  EXPECT_STREQ("SN-1", list[1].info.serial);
  ASSERT_TRUE(list[1].topology.present());
  EXPECT_STREQ("SN-9", reinterpret_cast<const char*>(list[1].topology.instruments->record(0)));
  // Of all the calls so far, only the relay merge has put an entry into the fleet queue.
  EXPECT_EQ(1u, host.FleetQueue().size());

  // With no station on its port the instrument is not listed at all.
  DetectedInstrument stray;
  stray.info = Info("SN-5", 0x05040000, "Stray", 12301, 0x81);
  stray.info.link.serialPort = 3;
  EXPECT_EQ(1, ReadInstrumentIdentity(1, nullptr, stray.info.link, stray, nullptr, host));
  EXPECT_EQ(2u, host.Snapshot().size());

  // What Select takes is a copy.
  auto copy = FindDetectedByConnection(host, u"COM7");
  ASSERT_TRUE(copy);
  EXPECT_STREQ("SN-1", copy->info.serial);
  EXPECT_FALSE(FindDetectedByConnection(host, u"COM9"));
  EXPECT_TRUE(FindDetectedBySerial(host, u"SN-1"));
  // The whole serial has to match; a leading part such as "SN-" finds nothing.
  EXPECT_FALSE(FindDetectedBySerial(host, u"SN-"));
}

TEST(StationAccess, TopologyFromStationFiles) {
  stationsim::StationFiles files;
  StationSet set;
  set.PutInto(files);
  // A numbered part of Instrument.sys adds its records to the list.
  auto inst = *files.get("Instrument.sys");
  // Byte 7 of the header is raised to 1 for the one extra part, whose file name starts counting at
  // .000.
  inst[7] = 1;
  files.put("Instrument.sys", inst);
  files.put("Instrument.sys.000", Description({Record("INST-3", 0x05030000, "SIM-1", "Part", 1, 0, 0)}));
  FilesLink link(files);
  station::COmbrel2 model(&link);
  model.setPauses(0, 0);
  ASSERT_EQ(0, ReadStationFiles(model));
  // Reading the description files opens files too. Clearing the log here leaves only the opens
  // made by BuildTopologyFromStation to be counted below.
  files.clearLog();
  StationTopology t;
  BuildTopologyFromStation(model, t, false);
  ASSERT_TRUE(t.present());
  EXPECT_TRUE(t.hasControllerRecords());
  // Two records of Instrument.sys and one of its part make 3, and the count in the header at 32
  // has to follow the merged list.
  EXPECT_EQ(3u, t.instruments->count());
  EXPECT_EQ(3u, t.instruments->headerU32(32));
  EXPECT_STREQ("INST-3", reinterpret_cast<const char*>(t.instruments->record(2)));
  // Slot 2 holds a cradle without an instrument: one SubModule.sys read only.
  int opens = 0;
  for (const auto& line : files.log())
    if (line.rfind("5000:open", 0) == 0) ++opens;
  EXPECT_EQ(1, opens);
  const SubModuleBlock& b = (*t.subModules)[0];
  EXPECT_EQ(2, b[32]);
  EXPECT_STREQ("INST-1", reinterpret_cast<const char*>(b.data() + 33));
  // A slot with no instrument keeps its freshly made block, so a reader sees an empty entry rather
  // than leftovers of slot 1.
  EXPECT_EQ((*t.subModules)[1], FreshSubModuleBlock());
}

// A drive is taken only if it lies below a search root and holds the station folder. The table
// breaks one condition at a time: EMPTY lacks the folder, DISK has it outside the roots, and the
// ".." path starts with the root's text but leads out of it. An empty or relative root is refused
// as well.
TEST(StationAccess, DriveFolderOnlyUnderTheSearchRoots) {
  fs::path dir = velmora::makeTempFolder("detect-drives").value();
  fs::create_directories(dir / "media/STICK/QEL/Ombrel2");
  fs::create_directories(dir / "media/EMPTY");
  fs::create_directories(dir / "elsewhere/DISK/QEL/Ombrel2");
  std::vector<fs::path> roots = {dir / "media"};
  struct Case {
    std::string root;
    bool found;
  } cases[] = {
      {(dir / "media/STICK").string(), true},
      {(dir / "media/STICK/").string(), true},
      {(dir / "media/EMPTY").string(), false},
      {(dir / "elsewhere/DISK").string(), false},
      {(dir / "media/../elsewhere/DISK").string(), false},
      {"", false},
      {"relative/STICK", false},
  };
  for (const auto& c : cases) {
    auto folder = StationFolderOfDrive(c.root, roots);
    EXPECT_EQ(c.found, folder.has_value()) << c.root;
    if (folder) {
      EXPECT_TRUE(fs::is_directory(*folder));
    }
  }
  // A folder path that would not fit the link header is not taken.
  fs::path deep = dir / "media" / std::string(90, 'x');
  // The station folder is really created, so the long path is the only reason left for the
  // refusal.
  fs::create_directories(deep / "QEL/Ombrel2");
  EXPECT_FALSE(StationFolderOfDrive(deep.string(), roots));
  fs::remove_all(dir);
}

TEST(StationAccess, SubModuleFolderFromADriveIsOneSafeName) {
  fs::path dir = velmora::makeTempFolder("detect-subfolder").value();
  fs::path station = dir / "media/S/QEL/Ombrel2";
  StationSet set;
  set.files[3].second = Description({Record("../..", 0x05030000, "SIM-1", "Docked", 1, 23, 'A')});
  set.WriteInto(station);
  // A file the serial number would reach if it were taken as a path.
  detecttest::Bytes outside = SubModuleFile(7);
  fs::create_directories(dir / "media");
  std::ofstream(dir / "media/SubModule.sys", std::ios::binary)
      .write(reinterpret_cast<const char*>(outside.data()), static_cast<std::streamsize>(outside.size()));
  station::COmbrel2 model(nullptr);
  // The model has no link, so this folder is where it reads its files. It has to be set before
  // ReadStationFiles.
  model.SetFolder(station);
  ASSERT_EQ(0, ReadStationFiles(model));
  StationTopology t;
  BuildTopologyFromStation(model, t, true);
  EXPECT_EQ(0, (*t.subModules)[0][32]) << "nothing read from outside the station folder";
  fs::remove_all(dir);
}

// Entries are split at ';' and a missing port becomes the default, here 9800. An entry with an
// unusable port is dropped, not given the default: in the last case 0, 65536, "x1" and an empty
// port all go, as does ":80" with no address, and only e:65535 stays.
TEST(ClientAddresses, Table) {
  struct Case {
    std::u16string text;
    std::vector<std::pair<std::u16string, uint16_t>> expected;
  } cases[] = {
      {u"", {}},
      {u"10.0.0.1", {{u"10.0.0.1", 9800}}},
      {u"10.0.0.1:9900;host;", {{u"10.0.0.1", 9900}, {u"host", 9800}}},
      {u"a:0;b:65536;c:x1;d:;:80;e:65535", {{u"e", 65535}}},
  };
  for (const auto& c : cases) {
    auto got = ParseClientAddresses(c.text, 9800);
    std::vector<std::pair<std::u16string, uint16_t>> pairs;
    for (auto& a : got) pairs.push_back({a.address, a.port});
    EXPECT_EQ(c.expected, pairs);
  }
  // Rate 0 yields the list of rates to try, and the comparison covers their order too. A given
  // rate yields just that one.
  EXPECT_EQ((std::vector<int32_t>{19200, 115200, 38400}), SerialBaudList(0));
  EXPECT_EQ((std::vector<int32_t>{9600}), SerialBaudList(9600));
}

TEST(RowTexts, ByTransport) {
  DxbHeader h{};
  std::u16string conn, baud;
  h.transport = DXB_TRANSPORT_SERIAL;
  h.serialPort = 7;
  h.baudRate = 38400;
  RowTexts(h, conn, baud);
  EXPECT_EQ(u"COM7", conn);
  EXPECT_EQ(u"38400", baud);
  // A fresh header keeps the serial port and rate of the step before from reaching the next text.
  h = DxbHeader{};
  h.transport = DXB_TRANSPORT_STATION;
  corehelp::dxbSetIpAddress(h, u"127.0.0.1");
  corehelp::dxbSetTcpPort(h, 9800);
  RowTexts(h, conn, baud);
  EXPECT_EQ(u"127.0.0.1:9800", conn);
  EXPECT_EQ(u"N/A", baud);
  h = DxbHeader{};
  h.transport = DXB_TRANSPORT_DRIVE;
  corehelp::dxbSetDrivePath(h, "/media/S/QEL/Ombrel2");
  RowTexts(h, conn, baud);
  EXPECT_EQ(u"/media/S/QEL/Ombrel2", conn);
  // The header still holds the drive path here, so "N/A" shows that the transport alone decides
  // which field is displayed.
  h.transport = 99;
  RowTexts(h, conn, baud);
  EXPECT_EQ(u"N/A", conn);
}

class ModuleRecord : public ::testing::Test {
protected:
  ModuleRecord() {
    host.accessMask = 0x0D;
    // Both lookups return pointers into the fixture, or null when the id is unknown. The
    // instrument lookup answers for 0x0503 << 16 = 0x05030000 only.
    host.findInstrument = [this](uint32_t id) -> const InputModuleExtra* { return id == 0x0503 << 16 ? &entry : nullptr; };
    host.findRadioType = [this](uint32_t id) -> const RadioTypeInfo* { return id == 5 ? &radio : nullptr; };
    entry.gasMonitor = 1;
    radio.type = 3;
    std::strcpy(radio.name, "LoRa");
  }
  ModuleRecordHost host;
  InputModuleExtra entry;
  RadioTypeInfo radio;
};

TEST_F(ModuleRecord, LiveSource) {
  InstrumentInfoToGet r = Info("SN-1234567890123456", 0x05030000, "Gas", 12301);
  // Bit 0 is kept apart from the word and joined to it in the record: 0x40 | 0x01 = 0x41.
  r.optionBit0 = 1;
  r.optionWord = 0x40;
  r.subModuleCount = 1;
  InputModuleData d = BuildModuleDataLive(host, r);
  EXPECT_EQ(0x05030000u, d.id);
  EXPECT_EQ(12301u, d.firmwareNumber);
  EXPECT_EQ(0x0D, d.accessMask);
  EXPECT_EQ(0x41u, d.optionWord);
  EXPECT_EQ(1, d.extra.gasMonitor);
  // This compares addresses: the record points at the list inside r and holds no copy, so r has to
  // outlive d.
  EXPECT_EQ(r.subModules, d.subModules);
  EXPECT_EQ(std::string(r.serial, 15), std::string(d.serial));
  EXPECT_EQ(u"Gas", std::u16string(d.productName));
  EXPECT_EQ(u"HH:mm:ss", std::u16string(d.timeFormat));

  // An id the lookup does not know leaves the extra part at its defaults, and with no sub-modules
  // the pointer is null rather than the address of an empty list.
  InstrumentInfoToGet unknown = Info("X", 0x07000000, "U", 1);
  InputModuleData u = BuildModuleDataLive(host, unknown);
  InputModuleExtra zero;
  EXPECT_EQ(0, std::memcmp(&zero.id, &u.extra.id, sizeof zero.id));
  EXPECT_EQ(0, u.extra.gasMonitor);
  EXPECT_EQ(nullptr, u.subModules);
}

// An empty Controller.sys is what makes a station offline here. The check inside is EXPECT because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns one.
StationTopology StationTopologyOf(bool online) {
  stationsim::StationFiles files;
  StationSet set;
  if (!online) set.files[1].second = Description({});
  set.PutInto(files);
  FilesLink link(files);
  station::COmbrel2 model(&link);
  model.setPauses(0, 0);
  EXPECT_EQ(0, ReadStationFiles(model));
  StationTopology t;
  BuildTopologyFromStation(model, t, false);
  return t;
}

TEST_F(ModuleRecord, StationSource) {
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    StationTopology t = StationTopologyOf(online);
    InstrumentInfoToGet current = Info("CTRL", 0x04010000, "Dock", 12401);
    current.link.version = 33;
    StationRecord chosen{};
    // The record is copied before it is changed, so the topology handed to the builder stays as it
    // was read.
    std::memcpy(chosen.data(), t.instruments->record(0), 128);
    chosen[96] = 2;  // a sub-board firmware, dropped when the block is found
    chosen[109] = 21;
    chosen[110] = 9;
    chosen[119] = 1;
    chosen[120] = 0x81;
    InputModuleData d = BuildModuleDataStation(host, current, t, chosen);
    EXPECT_EQ(0x05030000u, d.id);
    EXPECT_EQ(12301u, d.firmwareNumber);
    EXPECT_EQ(u"V1.23A", std::u16string(d.firmwareText));
    EXPECT_EQ(u"Docked", std::u16string(d.productName));
    EXPECT_EQ(0x81, d.link.cradle);
    EXPECT_EQ(0, d.link.stationPick);
    // Online, version and address1 come from the current link (33 and 5). Offline, they come from
    // the record's bytes 109 and 110 (21 and 9).
    EXPECT_EQ(online ? 33 : 21, d.link.version);
    EXPECT_EQ(online ? 5 : 9, d.link.address1);
    EXPECT_EQ(online, d.stationControllers != nullptr);
    EXPECT_EQ(0, d.subBoardFirmware[0]);
    ASSERT_EQ(2, d.subModuleCount);
    // The sub-modules are written into current and d points at them, so current must live as long
    // as d, and a later call with the same current can change what d shows.
    EXPECT_EQ(current.subModules, d.subModules);
    EXPECT_EQ(3, current.subModules[0].kind);
    EXPECT_STREQ("LoRa", current.subModules[0].name);
    EXPECT_EQ(1, current.subModules[0].hasSerial);

    // The instrument that is not docked has no block: sub-modules stay.
    StationRecord away{};
    std::memcpy(away.data(), t.instruments->record(1), 128);
    away[96] = 2;
    InputModuleData a = BuildModuleDataStation(host, current, t, away);
    EXPECT_EQ(1, a.link.stationPick);
    EXPECT_STREQ("V2.00", a.subBoardFirmware);
    // The 2 is left over in current from the docked call above, so this check depends on the order
    // of the two calls.
    EXPECT_EQ(2, a.subModuleCount);
  }
}

}  // namespace
