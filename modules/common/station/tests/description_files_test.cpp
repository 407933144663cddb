// The description files loaded one by one and with their parts, over a link
// and from a station folder; the command words and reply codes of the
// station commands; the trace lines of the transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "memory_link.h"
#include "platform/folders.h"
#include "station/ombrel2.h"
#include "station_cases.h"

using namespace station;
using stationsim::Bytes;
using stationsim::DescriptionCase;
using stationsim::DescriptionKind;

namespace {

// What a load leaves behind, copied out so that one checker serves the four structure types. marks
// takes the first byte of each record, which tells which records were kept and in what order.
struct Loaded {
  int rc = -1;
  std::array<uint8_t, 128> header{};
  size_t count = 0;
  std::vector<uint8_t> marks;
};

// Loads the case's file with the loader of its kind into a structure that
// already holds an image, as a reused structure would.
template <class Structure>
Loaded LoadInto(int (COmbrel2::*load)(const std::string&, Structure&), COmbrel2& model, const std::string& name) {
  Structure s;
  // The filler makes old content visible after the load: a header that was not touched still reads
  // 0x5A, and two leftover records would show in the count and as 0x77 marks.
  s.header.fill(0x5A);
  s.records.assign(s.recordSize * 2, 0x77);
  Loaded out;
  out.rc = (model.*load)(name, s);
  out.header = s.header;
  out.count = s.count();
  for (size_t i = 0; i < s.count(); ++i) out.marks.push_back(s.records[i * s.recordSize]);
  EXPECT_EQ(s.records.size(), s.count() * s.recordSize);
  return out;
}

Loaded Load(COmbrel2& model, const DescriptionCase& c) {
  switch (c.kind) {
    case DescriptionKind::System: return LoadInto(&COmbrel2::LoadSystemFile, model, c.name);
    case DescriptionKind::Controller: return LoadInto(&COmbrel2::LoadControllerFile, model, c.name);
    case DescriptionKind::Cradle: return LoadInto(&COmbrel2::LoadCradleFile, model, c.name);
    case DescriptionKind::Instrument: return LoadInto(&COmbrel2::LoadInstrumentFile, model, c.name);
  }
  return {};
}

// Reads the count back out of a loaded header. Away from the system file it is four bytes with the
// lowest first, so 2, 1, 0, 0 give 2 + 256 = 258. The last byte is cast before its shift because
// 0x80 or more moved up by 24 would not fit a signed int.
uint32_t HeaderCount(DescriptionKind kind, const std::array<uint8_t, 128>& h) {
  if (kind == DescriptionKind::System) return h[35];
  return h[32] | h[33] << 8 | h[34] << 16 | uint32_t(h[35]) << 24;
}

// The expected code is its own argument because a case names one result for the link and another
// for a folder. The header is either untouched, judged by the filler at both ends, or zeroed
// throughout, or loaded with the expected count in it.
void Check(const DescriptionCase& c, const Loaded& got, int rc) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(got.rc, rc);
  EXPECT_EQ(got.count, c.count);
  EXPECT_EQ(got.marks, c.marks);
  if (c.headerKept) {
    EXPECT_EQ(got.header[0], 0x5A);
    EXPECT_EQ(got.header[127], 0x5A);
  } else if (c.headerCleared) {
    EXPECT_EQ(got.header, (std::array<uint8_t, 128>{}));
  } else {
    EXPECT_EQ(HeaderCount(c.kind, got.header), c.headerCount);
  }
}

void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before a loader opens it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(LoadDescription, OverALink) {
  stationsim::StationFiles files;
  for (const auto& c : stationsim::DescriptionCases())
    if (c.file) files.put(c.name, *c.file);
  MemoryStationLink link(files);
  COmbrel2 model(&link);
  model.setPauses(0, 0);
  for (const auto& c : stationsim::DescriptionCases()) Check(c, Load(model, c), c.linkResult);
}

TEST(LoadDescription, FromAStationFolder) {
  auto dir = *velmora::makeTempFolder("station-load");
  for (const auto& c : stationsim::DescriptionCases())
    if (c.file) WriteFile(dir / c.name, *c.file);
  COmbrel2 model(nullptr);
  model.SetFolder(dir);
  // Nothing here is an ASSERT, so a failed case does not leave the test before the folder is
  // removed.
  for (const auto& c : stationsim::DescriptionCases()) Check(c, Load(model, c), c.folderResult);
  std::filesystem::remove_all(dir);
}

TEST(LoadDescription, MainFilesWithTheirParts) {
  using K = DescriptionKind;
  stationsim::StationFiles files;
  MemoryStationLink link(files);
  COmbrel2 model(&link);
  model.setPauses(0, 0);
  files.put("Instrument.sys", stationsim::DescriptionImage(K::Instrument, 1, 1, 3));
  files.put("Instrument.sys.000", stationsim::DescriptionImage(K::Instrument, 2, 2));
  files.put("Instrument.sys.001", Bytes(50, 0));  // a short part is skipped
  files.put("Instrument.sys.002", stationsim::DescriptionImage(K::Instrument, 0, 3));
  files.put("System.sys", stationsim::DescriptionImage(K::System, 1, 1, 1));
  files.put("System.sys.000", stationsim::DescriptionImage(K::System, 0, 2));
  ASSERT_EQ(model.ReadInstrumentSys(), 0);
  EXPECT_EQ(model.instrument().count(), 1u);
  // The short .001 neither ends the walk nor leaves a gap, so .002 sits at index 1: an index in
  // the parts is not the number in the file name.
  ASSERT_EQ(model.instrumentParts().size(), 2u);
  EXPECT_EQ(model.instrumentParts()[0].count(), 2u);
  EXPECT_EQ(model.instrumentParts()[1].count(), 3u);
  ASSERT_EQ(model.ReadSystemSys(), 0);
  ASSERT_EQ(model.systemParts().size(), 1u);
  EXPECT_EQ(model.systemParts()[0].recordSize, 84u);
  EXPECT_EQ(model.systemParts()[0].header[35], 2);
  // Reading again replaces the parts rather than adding to them.
  ASSERT_EQ(model.ReadInstrumentSys(), 0);
  EXPECT_EQ(model.instrumentParts().size(), 2u);
  // A main file that cannot be read leaves neither records nor parts.
  files.put("Instrument.sys", Bytes(10, 0));
  EXPECT_EQ(model.ReadInstrumentSys(), STATION_ERR_BAD_DATA);
  EXPECT_EQ(model.instrument().count(), 0u);
  EXPECT_TRUE(model.instrumentParts().empty());
  EXPECT_EQ(model.ReadCradleSys(), STATION_ERR_BAD_DATA);  // no Cradle.sys
  EXPECT_EQ(model.cradle().header, (std::array<uint8_t, 128>{}));
  EXPECT_TRUE(model.controllerParts().empty());
  EXPECT_TRUE(model.cradleParts().empty());

  // The model owns the instruments given to it, events and all.
  auto in = std::make_unique<Instrumet>();
  in->events.push_back(std::make_unique<Event>());
  in->events.back()->hdr.data.assign(100, 1);
  model.instruments().push_back(std::move(in));
  EXPECT_EQ(model.instruments().size(), 1u);
}

TEST(StationCommands, CarryTheirRevisionAndGiveTheReplyCode) {
  stationsim::StationFiles files;
  files.put("F.bin", Bytes(1500, 4));
  MemoryStationLink link(files);
  COmbrel2 model(&link);
  model.setPauses(0, 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(model.ReadFile("F.bin", out), 0);
  ASSERT_EQ(model.EndUpload(), 0);
  // open, two chunks, close, end of upload
  ASSERT_EQ(link.words.size(), 5u);
  for (uint32_t w : link.words) {
    // A command word carries the code in its low half and the revision in its high half. The link
    // derives the revision from the code, so 0x1234 would go out as 0x00B41234: 0x34 with 0x80 set
    // is 0xB4.
    const uint16_t code = static_cast<uint16_t>(w);
    EXPECT_EQ(w >> 16, uint32_t((code & 0xFF) | 0x80)) << std::hex << w;
  }
  EXPECT_EQ(link.words[1] & 0xFFFF, CMD_FILE_READ);

  // The reply code is the low half of the status; 0 when nothing came.
  DxbHeader h{};
  const uint8_t* reply = nullptr;
  int length = 0;
  // Starting from 0xFFFF shows that the call writes the status on success and on failure alike.
  // The link puts 0x00AB in the high half, which must be cut off to leave 0x5119.
  uint16_t status = 0xFFFF;
  EXPECT_EQ(station::SendAndRecv3(link, h, CMD_END_UPLOAD, nullptr, 0, &status, &reply, &length, 3), 1);
  EXPECT_EQ(status, 0x5119);
  status = 0xFFFF;
  EXPECT_EQ(station::SendAndRecv3(link, h, 0x1234, nullptr, 0, &status, &reply, &length, 3), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(station::SendAndRecv3(link, h, CMD_END_UPLOAD, nullptr, 0, nullptr, &reply, &length, 3), 1);
}

TEST(StationCommands, APartReadKeepsTheFilesLength) {
  stationsim::StationFiles files;
  Bytes data(3000);
  // The values run from 1 to 251 and are never 0, so a zero in the result can be nothing but a
  // byte that was not read.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251 + 1);
  files.put("F.bin", data);
  MemoryStationLink link(files);
  COmbrel2 model(&link);
  model.setPauses(0, 0);
  std::vector<uint8_t> out;
  // The count is rounded up to whole chunks: 1024 bytes do not yet cover 1500, 2048 do. The result
  // keeps the file's full size, and the last 3000 - 2048 = 952 bytes stay zero.
  ASSERT_EQ(model.ReadFile("F.bin", out, 1500), 0);
  ASSERT_EQ(out.size(), 3000u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2048, data.begin()));  // whole chunks up to the count
  EXPECT_EQ(std::count(out.begin() + 2048, out.end(), 0), 952);
}

// Trace lines without their durations.
std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  // The pattern is anchored at both ends and wants three decimals, so a line in another form
  // passes unchanged and then fails the comparison.
  static const std::regex timed(R"(^(Time\(.*\)) = \d+\.\d{3}$)");
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(std::regex_replace(l, timed, "$1 = t"));
  return out;
}

TEST(StationTraces, ReadWriteAndRewrite) {
  stationsim::StationFiles files;
  MemoryStationLink link(files);
  COmbrel2 model(&link);
  model.setPauses(0, 0);
  Bytes data(2500, 9);
  files.put("F.bin", data);
  std::vector<uint8_t> out;
  ASSERT_EQ(model.ReadFile("F.bin", out), 0);
  EXPECT_EQ(model.ReadFile("None.bin", out), STATION_ERR_BAD_DATA);  // no file, no transfer to time
  EXPECT_EQ(Untimed(link.dump), std::vector<std::string>{"Time(Read F.bin) = t"});

  link.dump.clear();
  // One wrong answer makes the model reopen the file and send the first chunk again, which is why
  // 2500 appears twice. The bytes left then fall by 1024 for each chunk: 2500, 1476, 452.
  files.faults.wrongWriteEchoes = 1;
  ASSERT_EQ(model.WriteFile(data.data(), 2500, "W.bin", 0, 200), 0);
  EXPECT_EQ(Untimed(link.dump), (std::vector<std::string>{"W.bin", "dwDataLen = 2500", "ReOpen File!",
                                                           "dwDataLen = 2500", "dwDataLen = 1476", "dwDataLen = 452",
                                                           "Time(Write W.bin) = t"}));

  link.dump.clear();
  Bytes changed = data;
  // Byte 1500 lies in the second chunk, 1024 to 2047. The rewrite first reads the station's copy
  // to compare with, hence the read line in the trace.
  changed[1500] = 1;
  ASSERT_EQ(model.RewriteFile(changed.data(), 2500, "W.bin", 0), 0);
  EXPECT_EQ(Untimed(link.dump),
            (std::vector<std::string>{"Time(Read W.bin) = t", "ReWrite File!", "Time(ReWrite W.bin) = t"}));
  EXPECT_EQ(*files.get("W.bin"), changed);

  // A failed open is returned before anything is timed.
  link.dump.clear();
  EXPECT_EQ(model.WriteFile(data.data(), 10, std::string(300, 'n'), 0, 200), STATION_ERR_NO_ANSWER);
  EXPECT_TRUE(link.dump.empty());
}

TEST(StationFolder, LongerThanTheFieldIsNotTaken) {
  auto dir = *velmora::makeTempFolder("station-long");
  // Folders of exactly 259 and 260 characters, each holding a System.sys.
  std::string base = dir.string() + "/";
  // Both lengths include the base and its slash: a base of 30 characters gets 229 more here and
  // 230 for the second folder. A base longer than that would make the unsigned difference wrap
  // round.
  std::filesystem::path fits = base + std::string(259 - base.size(), 'a');
  std::filesystem::path over = base + std::string(260 - base.size(), 'b');
  ASSERT_EQ(fits.string().size(), 259u);
  const Bytes image = stationsim::DescriptionImage(DescriptionKind::System, 1, 1);
  WriteFile(fits / "System.sys", image);
  // The longer folder holds a good file too, so its refusal below can come from the length alone.
  WriteFile(over / "System.sys", image);

  stationsim::StationFiles files;
  MemoryStationLink link(files);
  COmbrel2 model(&link);
  model.SetFolder(fits);
  EXPECT_EQ(model.ReadSystemSys(), 0);
  EXPECT_EQ(model.system().count(), 1u);
  // The earlier folder does not stay in use as a fallback; reading it again would have given 0.
  model.SetFolder(over);
  EXPECT_EQ(model.ReadSystemSys(), STATION_ERR_NO_ANSWER);
  // Folder mode sends nothing over the link it dropped, and traces nothing.
  EXPECT_TRUE(link.words.empty());
  EXPECT_TRUE(link.dump.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
