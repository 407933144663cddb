/*
 * Saves a small fake model through the stream-pair functions into real compound files in temporary
 * folders, then reads them back with the matching loader or with Python's olefile as a second
 * reader. A typical test makes a project, saves through the callbacks of SaverOf, and then
 * inspects, damages or reloads the file. Loader collects into a fresh model, checks the time image
 * against it and touches the live model only on commit. Failures are judged by the return code and
 * by what must stay unchanged, the live model or the bytes of the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modkit/compress.h"
#include "modkit/module_storage.h"
#include "modkit/stream_pair.h"
#include "platform/compound_file.h"
#include "test_support.h"

using namespace modkit;
using velmora::CompoundFile;
using velmora::testsupport::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// A stand-in for a module's model: events are bytes after "EVT", the time
// image is "TIM" and one count byte that must match the number of events.
struct FakeModel {
  Bytes events;
  bool dataPresent = false;
};

Bytes ModelImage(const FakeModel& m) {
  Bytes image{'E', 'V', 'T'};
  image.insert(image.end(), m.events.begin(), m.events.end());
  return image;
}
// The cast keeps the count modulo 256: 5000 events are written as 136. Loader compares this byte
// with the full count, so a model meant to be loaded back with its time image needs 255 events or
// fewer.
Bytes TimeImage(const FakeModel& m) { return {'T', 'I', 'M', static_cast<uint8_t>(m.events.size())}; }

// Both callbacks hold a reference and build the image only when called, so the model has to
// outlive the returned object; do not pass a temporary.
StreamPairSave SaverOf(const FakeModel& m) {
  return {[&m](Bytes& image) {
            image = ModelImage(m);
            return true;
          },
          [&m](Bytes& image) {
            image = TimeImage(m);
            return true;
          }};
}

// Loads into a fresh model and swaps it in on commit, counting commits as
// the datalog window counts its refresh messages.
struct Loader {
  FakeModel& live;
  // Filled by the model callback, compared by the time callback and moved from on commit, so one
  // Loader serves one load.
  FakeModel fresh;
  int commits = 0;
  // The lambdas capture this, so the Loader must stay alive and in place while they are in use.
  // The model callback has to run before the time callback, which reads fresh.events.
  StreamPairLoad callbacks() {
    return {[this](std::span<const uint8_t> image) {
              if (image.size() < 3 || std::memcmp(image.data(), "EVT", 3) != 0) return false;
              fresh.events.assign(image.begin() + 3, image.end());
              return true;
            },
            [this](std::span<const uint8_t> image) {
              // The exact size is tested first, which keeps image[3] in bounds. After three parsed
              // events only TIM followed by the byte 3 passes.
              return image.size() == 4 && std::memcmp(image.data(), "TIM", 3) == 0 &&
                     image[3] == fresh.events.size();
            },
            [this] {
              fresh.dataPresent = true;
              live = std::move(fresh);
              ++commits;
            }};
  }
};

// The copy adds no terminator and does not check the room in serialText. The value-initialised
// record supplies the zero behind the text, so a serial must be short enough to leave it.
InputModuleData Record(uint8_t stationMode, uint8_t cradle, uint32_t id = 0x05000000, std::u16string serial = u"SN-0042") {
  InputModuleData r{};
  r.id = id;
  r.link.stationMode = stationMode;
  r.link.cradle = cradle;
  std::copy(serial.begin(), serial.end(), r.serialText);
  return r;
}

// The project file as the host leaves it before the modules save.
void MakeProject(const std::filesystem::path& path) {
  auto f = CompoundFile::create(path);
  auto general = f->root().createStorage("GENERAL");
  ASSERT_TRUE(general);
  ASSERT_TRUE(general->writeStream("S1", Bytes{1, 2, 3}));
  ASSERT_TRUE(f->commit());
}

// Every stream of the file as olefile reads it: "path" -> bytes as hex.
std::map<std::string, std::string> ReadWithOlefile(const std::filesystem::path& file) {
  // Hex output holds no tabs or newlines, so the parser below can cut at those two characters
  // whatever bytes the streams contain.
  static const char kScript[] = R"(
import olefile, sys
ole = olefile.OleFileIO(sys.argv[1])
for entry in ole.listdir(streams=True, storages=False):
    print('/'.join(entry) + '\t' + ole.openstream(entry).read().hex())
)";
  auto r = velmora::testsupport::python(kScript, {file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::map<std::string, std::string> streams;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    std::string line = r.out.substr(start, end - start);
    start = end == std::string::npos ? r.out.size() : end + 1;
    size_t tab = line.find('\t');
    if (tab != std::string::npos) streams[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return streams;
}

// Changes one stream of the module storage in place (a damaged file).
void Damage(const std::filesystem::path& path, const std::string& storagePath, const std::string& stream,
            const std::function<void(Bytes&)>& change, bool remove = false) {
  auto f = CompoundFile::open(path);
  ASSERT_TRUE(f);
  std::optional<velmora::StorageRef> s = f->root();
  // Opens one storage per path part. For A/B the first slash is at 1, so part is A and from
  // becomes 2; then no slash is found, part is B and from becomes the length, which ends the loop.
  size_t from = 0;
  while (from < storagePath.size()) {
    size_t slash = storagePath.find('/', from);
    std::string part = storagePath.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    s = s->openStorage(part);
    ASSERT_TRUE(s) << part;
    from = slash == std::string::npos ? storagePath.size() : slash + 1;
  }
  // With remove set, change is not called, so callers may pass a null function.
  if (remove) {
    ASSERT_TRUE(s->remove(stream));
  } else {
    auto bytes = s->readStream(stream);
    ASSERT_TRUE(bytes) << stream;
    change(*bytes);
    ASSERT_TRUE(s->writeStream(stream, *bytes));
  }
  ASSERT_TRUE(f->commit());
}

// Takes a copy because PrependLength changes the array in place. The length is four bytes,
// little-endian, and counts what follows: {7} becomes 01 00 00 00 07.
Bytes Prefixed(Bytes b) {
  CModuleStorage::PrependLength(b);
  return b;
}

}  // namespace

// If stationMode or cradle is nonzero, DATALOG goes into an instrument storage named from the id
// and the serial; with both zero it sits in the root. The name is not a plain hex print of the id:
// 0x05000000 gives 00000005, 0x12345678 gives 12345608 and 0x0000FFFF gives 00007F0F.
TEST(ModuleStorage, NestingFollowsBytes124And14) {
  struct Case {
    uint8_t stationMode, cradle;
    uint32_t id;
    const char* where;  // "" for the root
  } cases[] = {
      {0, 0, 0x05000000, ""},
      {1, 0, 0x05000000, "00000005(SN-0042)/"},
      {0, 3, 0x00030000, "00000003(SN-0042)/"},
      {0, 200, 0x12345678, "12345608(SN-0042)/"},
      {1, 5, 0x0000FFFF, "00007F0F(SN-0042)/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TempDir dir;
    auto path = dir / "project.vel";
    MakeProject(path);
    InputModuleData rec = Record(c.stationMode, c.cradle, c.id);
    FakeModel m{{1, 2, 3}, true};
    ASSERT_EQ(SaveStreamPair(path, &rec, kDatalogStreams, true, SaverOf(m)), kModuleDataOk);
    auto streams = ReadWithOlefile(path);
    const std::string base = std::string(c.where) + "DATALOG/";
    EXPECT_TRUE(streams.count(base + "S1"));
    EXPECT_TRUE(streams.count(base + "S2"));
    EXPECT_TRUE(streams.count(base + "TIME"));
    EXPECT_TRUE(streams.count("GENERAL/S1"));  // the host's storage is kept
  }
}

// With stationMode 0, the cases put the border between cradle 128, still mode 3, and 129, already
// mode 2, while cradle 0 is neither. With stationMode 1 both answers are false, tried with a
// cradle from each range.
TEST(ModuleStorage, HeaderTests) {
  struct Case {
    uint8_t stationMode, cradle;
    bool mode3, mode2;
  } cases[] = {{0, 0, false, false},  {0, 1, true, false},   {0, 128, true, false},
               {0, 129, false, true}, {0, 255, false, true}, {1, 5, false, false}, {1, 200, false, false}};
  for (const auto& c : cases) {
    DxbHeader h{};
    h.stationMode = c.stationMode;
    h.cradle = c.cradle;
    EXPECT_EQ(IsRelayMode3Link(h), c.mode3) << int(c.stationMode) << "/" << int(c.cradle);
    EXPECT_EQ(IsRelayMode2Link(h), c.mode2) << int(c.stationMode) << "/" << int(c.cradle);
  }
}

// The streams as an independent reader sees them: S1 is the length and the
// LZARI stream, S2 the version and the MD5 of that stream.
TEST(ModuleStorage, StreamsReadByOlefile) {
  TempDir dir;
  auto path = dir / "project.vel";
  MakeProject(path);
  FakeModel m{Bytes(5000, 'x'), true};
  ASSERT_EQ(SaveStreamPair(path, nullptr, kDatalogStreams, true, SaverOf(m)), kModuleDataOk);
  auto streams = ReadWithOlefile(path);
  // S1 nests two lengths: its first four bytes count the packed data, and the packed data itself
  // begins with the unpacked size, here 5000 events plus the three tag bytes. The digest covers
  // the packed data including that inner size but not the outer length, so S2 is 1 + 16 = 17
  // bytes.
  static const char kCheck[] = R"(
import olefile, sys, hashlib, struct
ole = olefile.OleFileIO(sys.argv[1])
s1 = ole.openstream('DATALOG/S1').read()
s2 = ole.openstream('DATALOG/S2').read()
t = ole.openstream('DATALOG/TIME').read()
n, = struct.unpack('<I', s1[:4])
m, = struct.unpack('<I', t[:4])
packed = s1[4:]
plain, = struct.unpack('<I', packed[:4])
print(n == len(s1) - 4, s2 == b'\x01' + hashlib.md5(packed).digest(), m == len(t) - 4, plain)
)";
  auto r = velmora::testsupport::python(kCheck, {path.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "True True True 5003\n");
}

TEST(ModuleStorage, SaveThenLoadGivesTheSameModel) {
  for (const StreamPairLayout& layout : {kDatalogStreams, kCaliReportStreams}) {
    SCOPED_TRACE(layout.storage);
    TempDir dir;
    auto path = dir / "project.vel";
    MakeProject(path);
    InputModuleData rec = Record(1, 0);
    FakeModel saved{{9, 8, 7, 6}, true};
    ASSERT_EQ(SaveStreamPair(path, &rec, layout, true, SaverOf(saved)), kModuleDataOk);
    // Starts with other events and dataPresent false, so the checks below hold only if the load
    // replaced both.
    FakeModel live{{1}, false};
    Loader loader{live};
    ASSERT_EQ(LoadStreamPair(path, &rec, layout, loader.callbacks()), kModuleDataOk);
    EXPECT_EQ(live.events, saved.events);
    EXPECT_TRUE(live.dataPresent);
    EXPECT_EQ(loader.commits, 1);
    // Without the record the storage is looked for in the root: not there.
    FakeModel other;
    Loader rootLoader{other};
    EXPECT_EQ(LoadStreamPair(path, nullptr, layout, rootLoader.callbacks()), kModuleDataFailed);
  }
}

// A second save reopens the instrument storage: one instrument storage, and
// what another module keeps in it stays.
TEST(ModuleStorage, SecondSaveReopensTheInstrumentStorage) {
  TempDir dir;
  auto path = dir / "project.vel";
  MakeProject(path);
  InputModuleData rec = Record(1, 0);
  FakeModel m{{1}, true};
  ASSERT_EQ(SaveStreamPair(path, &rec, kCaliReportStreams, true, SaverOf(m)), kModuleDataOk);
  ASSERT_EQ(SaveStreamPair(path, &rec, kDatalogStreams, true, SaverOf(m)), kModuleDataOk);
  m.events = {1, 2};
  ASSERT_EQ(SaveStreamPair(path, &rec, kDatalogStreams, true, SaverOf(m)), kModuleDataOk);
  auto streams = ReadWithOlefile(path);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : streams) names.push_back(name);
  // The map is sorted by path, so the expected list has to be in that order. CALI_REPORT has no
  // TIME although SaverOf supplies a time image too: the layout decides whether one is stored.
  EXPECT_EQ(names, (std::vector<std::string>{"00000005(SN-0042)/CALI_REPORT/S1", "00000005(SN-0042)/CALI_REPORT/S2",
                                             "00000005(SN-0042)/DATALOG/S1", "00000005(SN-0042)/DATALOG/S2",
                                             "00000005(SN-0042)/DATALOG/TIME", "GENERAL/S1"}));
}

TEST(ModuleStorage, SaveWithoutDataLeavesTheFileAlone) {
  TempDir dir;
  auto path = dir / "project.vel";
  MakeProject(path);
  const std::string before = velmora::testsupport::readFile(path);
  FakeModel m;
  // The false argument says there is no data. That counts as success but writes nothing, so the
  // load below finds no DATALOG storage and must fail without a commit.
  EXPECT_EQ(SaveStreamPair(path, nullptr, kDatalogStreams, false, SaverOf(m)), kModuleDataOk);
  EXPECT_EQ(velmora::testsupport::readFile(path), before);
  FakeModel live{{4}, true};
  Loader loader{live};
  EXPECT_EQ(LoadStreamPair(path, nullptr, kDatalogStreams, loader.callbacks()), kModuleDataFailed);
  EXPECT_EQ(loader.commits, 0);
  EXPECT_EQ(live.events, Bytes{4});
}

// Loads of a damaged storage fail and leave the live model as it was.
TEST(ModuleStorage, DamagedStreamsFailTheLoad) {
  struct Case {
    const char* what;
    const char* stream;
    std::function<void(Bytes&)> change;
    bool remove = false;
    bool loads = false;
  };
  // The tolerances differ by stream. S2 may have version 0 or a surplus byte, but S1 must match
  // its length exactly in both directions. A missing TIME is accepted, whereas an empty one is
  // damage. In the TIME that is no LZARI stream the outer length of 5 is right, but the inner size
  // claims 0x7FFFFFFF bytes from a single byte of data.
  Case cases[] = {
      {"S2 version 2", "S2", [](Bytes& b) { b[0] = 2; }},
      {"S2 version 0 is still read", "S2", [](Bytes& b) { b[0] = 0; }, false, true},
      {"S2 one byte short", "S2", [](Bytes& b) { b.pop_back(); }},
      {"S2 one byte over is still read", "S2", [](Bytes& b) { b.push_back(0xEE); }, false, true},
      {"S2 version 0x81", "S2", [](Bytes& b) { b[0] = 0x81; }},
      {"one S1 byte flipped", "S1", [](Bytes& b) { b[b.size() / 2] ^= 0x40; }},
      {"S1 shorter than its length", "S1", [](Bytes& b) { b.pop_back(); }},
      {"S1 one byte longer than its length", "S1", [](Bytes& b) { b.push_back(0); }},
      {"S1 of three bytes", "S1", [](Bytes& b) { b.resize(3); }},
      {"S1 empty", "S1", [](Bytes& b) { b.clear(); }},
      {"S1 missing", "S1", nullptr, true},
      {"S2 missing", "S2", nullptr, true},
      {"TIME missing is no TIME", "TIME", nullptr, true, true},
      {"TIME empty", "TIME", [](Bytes& b) { b.clear(); }},
      {"TIME shorter than its length", "TIME", [](Bytes& b) { b.pop_back(); }},
      {"TIME not an LZARI stream", "TIME", [](Bytes& b) { b = Prefixed({0xFF, 0xFF, 0xFF, 0x7F, 1}); }},
      {"TIME that does not parse", "TIME",
       [](Bytes& b) {
         // This TIME is properly packed and prefixed, so it is left to the Loader to refuse it:
         // the byte says 99 while the model image holds three events.
         Bytes packed;
         CompressByteArray({'T', 'I', 'M', 99}, packed);
         b = Prefixed(packed);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto path = dir / "project.vel";
    MakeProject(path);
    FakeModel saved{{5, 6, 7}, true};
    ASSERT_EQ(SaveStreamPair(path, nullptr, kDatalogStreams, true, SaverOf(saved)), kModuleDataOk);
    Damage(path, "DATALOG", c.stream, c.change, c.remove);
    FakeModel live{{1, 1}, true};
    Loader loader{live};
    std::string why;
    int r = LoadStreamPair(path, nullptr, kDatalogStreams, loader.callbacks(), &why);
    if (c.loads) {
      EXPECT_EQ(r, kModuleDataOk) << why;
      EXPECT_EQ(live.events, saved.events);
    } else {
      EXPECT_EQ(r, kModuleDataFailed);
      EXPECT_EQ(loader.commits, 0);
      EXPECT_EQ(live.events, (Bytes{1, 1}));
    }
  }
  // A payload that passes its digest but does not parse as a model.
  {
    TempDir dir;
    auto path = dir / "project.vel";
    MakeProject(path);
    FakeModel saved{{5}, true};
    ASSERT_EQ(SaveStreamPair(path, nullptr, kCaliReportStreams, true, SaverOf(saved)), kModuleDataOk);
    // BuildStreamPair gives S1 without its outer length, hence Prefixed for S1 alone. Both streams
    // have to be replaced: a new S1 beside the old S2 would fail at the digest and not reach the
    // model callback.
    Bytes s1, s2;
    ASSERT_TRUE(BuildStreamPair(Bytes{'B', 'A', 'D'}, s1, s2));
    Damage(path, "CALI_REPORT", "S1", [&](Bytes& b) { b = Prefixed(s1); });
    Damage(path, "CALI_REPORT", "S2", [&](Bytes& b) { b = s2; });
    FakeModel live{{1, 1}, true};
    Loader loader{live};
    EXPECT_EQ(LoadStreamPair(path, nullptr, kCaliReportStreams, loader.callbacks()), kModuleDataFailed);
    EXPECT_EQ(loader.commits, 0);
    EXPECT_EQ(live.events, (Bytes{1, 1}));
  }
}

// Every failure of a save leaves the file byte for byte as it was: a model
// or time image that cannot be made, and a write of the file that fails.
TEST(ModuleStorage, FailedSaveLeavesTheOldFile) {
  TempDir dir;
  auto path = dir / "project.vel";
  MakeProject(path);
  FakeModel first{{1, 2, 3}, true};
  ASSERT_EQ(SaveStreamPair(path, nullptr, kDatalogStreams, true, SaverOf(first)), kModuleDataOk);
  const std::string before = velmora::testsupport::readFile(path);

  FakeModel second{Bytes(1 << 20, 0), true};
  // Well-mixed bytes pack badly, so this save needs far more room than the small file already
  // there. The product is unsigned and wraps modulo 2^32 instead of overflowing a signed int.
  for (int i = 0; i < (1 << 20); ++i) second.events[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  StreamPairSave noTime = SaverOf(second);
  noTime.timeImage = [](Bytes&) { return false; };
  EXPECT_EQ(SaveStreamPair(path, nullptr, kDatalogStreams, true, noTime), kModuleDataFailed);
  EXPECT_EQ(velmora::testsupport::readFile(path), before);

  StreamPairSave noModel = SaverOf(second);
  noModel.modelImage = [](Bytes&) { return false; };
  EXPECT_EQ(SaveStreamPair(path, nullptr, kDatalogStreams, true, noModel), kModuleDataFailed);
  EXPECT_EQ(velmora::testsupport::readFile(path), before);

  // The file may not grow past its present size: the commit's write fails.
  signal(SIGXFSZ, SIG_IGN);
  // Writing past the soft limit raises SIGXFSZ, which by default ends the process; ignored, it
  // becomes a failed write. The hard limit stays as it is, because an unprivileged process could
  // not raise it again.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string why;
  int r = SaveStreamPair(path, nullptr, kDatalogStreams, true, SaverOf(second), &why);
  // Restored before the checks, since the limit holds for the whole process and would hit later
  // writes too.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r, kModuleDataFailed);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(velmora::testsupport::readFile(path), before);

  // The old content still loads.
  FakeModel live;
  Loader loader{live};
  EXPECT_EQ(LoadStreamPair(path, nullptr, kDatalogStreams, loader.callbacks()), kModuleDataOk);
  EXPECT_EQ(live.events, first.events);
  // No file at all: nothing is created.
  EXPECT_EQ(SaveStreamPair(dir / "none.vel", nullptr, kDatalogStreams, true, SaverOf(first)), kModuleDataFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.vel"));
}

TEST(ModuleStorage, ReadAndWriteRules) {
  TempDir dir;
  auto path = dir / "project.vel";
  MakeProject(path);
  {
    CModuleStorage s(path, nullptr);
    // The flags are create and write, in that order. With both false an existing file is opened
    // for reading; create alone also permits writing, as the last block shows.
    ASSERT_TRUE(s.OpenFile(false, false));
    EXPECT_FALSE(s.OpenModuleStorage(true, "X"));  // read-only file
    ASSERT_TRUE(s.OpenModuleStorage(false, "GENERAL"));
    Bytes out{9};
    EXPECT_FALSE(s.WriteStream({1}, "S9", false));
    EXPECT_TRUE(s.ReadStream(out, "S1", false));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_FALSE(s.ReadStream(out, "S1", true));  // three bytes cannot hold a length
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(s.Commit());
  }
  {
    // Changes without a commit never reach the file.
    const std::string before = velmora::testsupport::readFile(path);
    CModuleStorage s(path, nullptr);
    ASSERT_TRUE(s.OpenFile(false, true));
    ASSERT_TRUE(s.OpenModuleStorage(true, "OTHER"));
    // The last argument adds the length on writing and strips it on reading, so both calls must
    // pass the same value to get the two bytes back.
    ASSERT_TRUE(s.WriteStream({1, 2}, "A", true));
    Bytes out;
    ASSERT_TRUE(s.ReadStream(out, "A", true));
    EXPECT_EQ(out, (Bytes{1, 2}));
    s.Close();
    EXPECT_EQ(velmora::testsupport::readFile(path), before);
  }
  {
    // create makes a new file where there is none (written on commit only).
    CModuleStorage s(dir / "new.vel", nullptr);
    ASSERT_TRUE(s.OpenFile(true, false));
    ASSERT_TRUE(s.OpenModuleStorage(true, "M"));
    ASSERT_TRUE(s.WriteStream({7}, "S", false));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.vel"));
    ASSERT_TRUE(s.Commit());
    // Written without the length, so the stream is the bare byte 07. A missing stream would come
    // out of operator[] as an empty string and fail the comparison.
    EXPECT_EQ(ReadWithOlefile(dir / "new.vel")["M/S"], "07");
  }
}
