#include "platform/compound_file.h"

#include <fcntl.h>

#include "platform/atomic_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using velmora::testsupport::readFile;
using velmora::testsupport::TempDir;
using velmora::testsupport::writeFile;

namespace {

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  return v;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every element of the tree: "path" -> (kind, bytes).
struct Tree {
  std::map<std::string, std::pair<char, std::vector<uint8_t>>> items;
};

void collect(const StorageRef& s, const std::string& prefix, Tree& t) {
  for (const auto& e : s.elements()) {
    std::string p = prefix.empty() ? e.name : prefix + "/" + e.name;
    if (e.kind == ElementKind::Storage) {
      t.items[p] = {'d', {}};
      collect(*s.openStorage(e.name), p, t);
    } else {
      auto data = s.readStream(e.name);
      ASSERT_TRUE(data);
      EXPECT_EQ(data->size(), e.size);
      t.items[p] = {'f', *data};
    }
  }
}

// Reads a compound file with python3-olefile: every element's kind and path,
// and each stream's bytes into <out>/<n>.bin.
Tree readWithOlefile(const std::filesystem::path& file, const std::filesystem::path& out) {
  static const char kScript[] = R"(
import olefile, sys, os
ole = olefile.OleFileIO(sys.argv[1])
n = 0
for entry in ole.listdir(streams=True, storages=True):
    path = '/'.join(entry)
    t = ole.get_type(entry)
    if t == olefile.STGTY_STORAGE:
        sys.stdout.buffer.write(('d\t%s\n' % path).encode('utf-8'))
    elif t == olefile.STGTY_STREAM:
        with open(os.path.join(sys.argv[2], '%d.bin' % n), 'wb') as f:
            f.write(ole.openstream(entry).read())
        sys.stdout.buffer.write(('f\t%s\t%d\n' % (path, n)).encode('utf-8'))
        n += 1
    else:
        sys.stdout.buffer.write(('?\t%s\n' % path).encode('utf-8'))
)";
  std::filesystem::create_directories(out);
  auto r = testsupport::python(kScript, {file.string(), out.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Tree t;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    std::string line = r.out.substr(start, end - start);
    start = end == std::string::npos ? r.out.size() : end + 1;
    size_t tab = line.find('\t');
    char kind = line[0];
    std::string rest = line.substr(tab + 1);
    if (kind == 'f') {
      size_t tab2 = rest.rfind('\t');
      std::string path = rest.substr(0, tab2);
      t.items[path] = {'f', bytesOf(readFile(out / (rest.substr(tab2 + 1) + ".bin")))};
    } else {
      t.items[rest] = {kind, {}};
    }
  }
  return t;
}

// The tree most tests write: nested and empty storages, an empty stream,
// streams on both sides of the 4096-byte small-stream limit, names at the
// length limit and beyond ASCII.
void buildSample(CompoundFile& f, Tree& expected) {
  StorageRef root = f.root();
  auto general = root.createStorage("GENERAL");
  ASSERT_TRUE(general);
  struct S {
    std::string path;
    size_t size;
  } streams[] = {
      {"GENERAL/S1", 330}, {"GENERAL/S2", 17}, {"GENERAL/TOPOLOGY", 4096}, {"GENERAL/MODULE2", 4095},
      {"Big", 200000}, {"Empty", 0},
  };
  auto write = [&](StorageRef& s, const std::string& name, const std::string& path, size_t size, unsigned seed) {
    auto data = pattern(size, seed);
    ASSERT_TRUE(s.writeStream(name, data)) << path;
    expected.items[path] = {'f', data};
  };
  expected.items["GENERAL"] = {'d', {}};
  unsigned seed = 1;
  for (const auto& s : streams) {
    size_t slash = s.path.find('/');
    if (slash == std::string::npos) write(root, s.path, s.path, s.size, seed++);
    else write(*general, s.path.substr(slash + 1), s.path, s.size, seed++);
  }
  auto module = root.createStorage("Logbook 12345678");
  ASSERT_TRUE(module);
  expected.items["Logbook 12345678"] = {'d', {}};
  auto inner = module->createStorage("Datalog");
  ASSERT_TRUE(inner);
  expected.items["Logbook 12345678/Datalog"] = {'d', {}};
  write(*inner, "Grüße 日本", "Logbook 12345678/Datalog/Grüße 日本", 100, seed++);
  const std::string longest(31, 'N');
  write(*inner, longest, "Logbook 12345678/Datalog/" + longest, 5000, seed++);
  ASSERT_TRUE(module->createStorage("Nothing here"));
  expected.items["Logbook 12345678/Nothing here"] = {'d', {}};
}

}  // namespace

TEST(CompoundFile, OlefileReadsWhatWeWrite) {
  TempDir dir;
  auto path = dir / "project.vel";
  auto f = CompoundFile::create(path);
  Tree expected;
  buildSample(*f, expected);
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing before commit
  ASSERT_TRUE(f->commit()) << f->lastErrorText();
  Tree theirs = readWithOlefile(path, dir / "olefile-out");
  EXPECT_EQ(theirs.items.size(), expected.items.size());
  for (const auto& [p, v] : expected.items) {
    auto it = theirs.items.find(p);
    ASSERT_NE(it, theirs.items.end()) << p;
    EXPECT_EQ(it->second.first, v.first) << p;
    EXPECT_TRUE(it->second.second == v.second) << p << ": " << it->second.second.size() << " bytes";
  }
}

// A project holds the instruments' passwords: saved over one that an older
// version or a copy left readable to others, it is the user's alone again.
TEST(CompoundFile, ASaveNarrowsAnOpenProjectToTheUser) {
  TempDir dir;
  auto path = dir / "project.vel";
  for (mode_t before : {0644, 0666, 0640}) {
    std::filesystem::remove(path);
    {
      auto f = CompoundFile::create(path);
      ASSERT_TRUE(f->root().writeStream("S1", bytesOf("old")));
      ASSERT_TRUE(f->commit());
    }
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    auto f = CompoundFile::open(path);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->root().writeStream("S1", bytesOf("password")));
    ASSERT_TRUE(f->commit()) << f->lastErrorText();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << before;
  }
}

TEST(CompoundFile, ReopenGivesTheSameTreeAndEditsAreCommitted) {
  TempDir dir;
  auto path = dir / "project.vel";
  Tree expected;
  {
    auto f = CompoundFile::create(path);
    buildSample(*f, expected);
    ASSERT_TRUE(f->commit());
  }
  auto f = CompoundFile::open(path);
  ASSERT_TRUE(f);
  Tree ours;
  collect(f->root(), "", ours);
  EXPECT_TRUE(ours.items == expected.items);

  // edit: replace a storage, delete a stream, rewrite another
  auto general = f->root().createStorage("general");  // replaces "GENERAL" and all it held
  ASSERT_TRUE(general);
  ASSERT_TRUE(general->writeStream("S1", bytesOf("new")));
  ASSERT_TRUE(f->root().remove("big"));
  ASSERT_TRUE(f->root().writeStream("EMPTY", bytesOf("now filled")));
  ASSERT_TRUE(f->commit());

  Tree theirs = readWithOlefile(path, dir / "olefile-out");
  EXPECT_EQ(theirs.items.count("Big"), 0u);
  EXPECT_EQ(theirs.items.count("GENERAL/S2"), 0u);
  EXPECT_EQ(theirs.items.at("general/S1").second, bytesOf("new"));
  EXPECT_EQ(theirs.items.at("Empty").second, bytesOf("now filled"));  // a rewrite keeps the name's spelling
  EXPECT_EQ(theirs.items.at("Logbook 12345678/Datalog/Grüße 日本").second,
            expected.items.at("Logbook 12345678/Datalog/Grüße 日本").second);
}

// A tree put in the order of a reopened file writes the bytes the reopened
// file writes, edits after it included.
TEST(CompoundFile, OrderAsLoadedWritesWhatAReopenedFileWrites) {
  TempDir dir;
  Tree expected;
  auto made = CompoundFile::create(dir / "a.vel");
  buildSample(*made, expected);
  ASSERT_TRUE(made->root().createStorage("zz")->writeStream("b", bytesOf("1")));
  auto bytes = made->serialize();
  ASSERT_TRUE(bytes);
  auto reopened = CompoundFile::fromBytes(*bytes, dir / "b.vel");
  ASSERT_TRUE(reopened);
  made->orderAsLoaded();
  for (auto* f : {made.get(), reopened.get()}) {
    auto zz = f->root().openStorage("zz");
    ASSERT_TRUE(zz && zz->writeStream("A", bytesOf("2")));
    ASSERT_TRUE(f->root().createStorage("Module"));
  }
  EXPECT_EQ(made->serialize(), reopened->serialize());
}

TEST(CompoundFile, NamesFollowTheFormatRules) {
  auto f = CompoundFile::create("/nonexistent/never-written.vel");
  StorageRef root = f->root();
  struct Case {
    std::string name;
    StorageError expected;
  } cases[] = {
      {std::string(31, 'a'), StorageError::None},
      {std::string(32, 'a'), StorageError::NameTooLong},
      {"\xF0\x9F\x94\xA5" + std::string(29, 'a'), StorageError::None},         // 2 + 29 units
      {"\xF0\x9F\x94\xA5" + std::string(30, 'a'), StorageError::NameTooLong},  // 2 + 30 units
      {std::string(20, 'a') + "日本日本日本日本日本日", StorageError::None},       // 31 units, more bytes
      {"", StorageError::InvalidName},
      {"a/b", StorageError::InvalidName},
      {"a\\b", StorageError::InvalidName},
      {"a:b", StorageError::InvalidName},
      {"a!b", StorageError::InvalidName},
      {std::string("a\0b", 3), StorageError::InvalidName},
      {"bad\xFFutf8", StorageError::InvalidName},
      {"\x05SummaryInformation", StorageError::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompoundFile::checkName(c.name), c.expected) << c.name;
    EXPECT_EQ(root.writeStream(c.name, bytesOf("x")), c.expected == StorageError::None) << c.name;
    if (c.expected != StorageError::None) {
      EXPECT_EQ(f->lastError(), c.expected);
      EXPECT_FALSE(root.createStorage(c.name));
    }
  }
  // names compare without case; a stream is not a storage
  ASSERT_TRUE(root.writeStream("Stream", bytesOf("abc")));
  EXPECT_EQ(*root.readStream("STREAM"), bytesOf("abc"));
  EXPECT_FALSE(root.openStorage("stream"));
  EXPECT_EQ(f->lastError(), StorageError::WrongKind);
  EXPECT_FALSE(root.readStream("missing"));
  EXPECT_EQ(f->lastError(), StorageError::NotFound);
  EXPECT_FALSE(root.remove("missing"));
  EXPECT_EQ(root.kindOf("stream"), ElementKind::Stream);
  // commit to a folder that does not exist fails and says so
  EXPECT_FALSE(f->commit());
  EXPECT_EQ(f->lastError(), StorageError::IoError);
}

TEST(CompoundFile, WeReadAFileMadeByTheGsfTool) {
  TempDir dir;
  auto src = dir / "tree";
  std::filesystem::create_directories(src / "Sub" / "Deeper");
  writeFile(src / "A", "hello");
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
  writeFile(src / "Sub" / "Big", big);
  writeFile(src / "Sub" / "Empty", "");
  writeFile(src / "Sub" / "Deeper" / "x", "x\n");
  auto file = dir / "made-by-gsf.ole";
  auto r = testsupport::run({"/usr/bin/gsf", "createole", file.string(), src.string()});
  ASSERT_EQ(r.exitCode, 0);
  StorageError err;
  auto f = CompoundFile::open(file, &err);
  ASSERT_TRUE(f) << toString(err);
  Tree t;
  collect(f->root(), "", t);
  // the tool stores the folder itself as the top storage
  const std::string top = src.filename().string();
  EXPECT_EQ(t.items.at(top + "/A").second, bytesOf("hello"));
  EXPECT_EQ(t.items.at(top + "/Sub/Big").second, bytesOf(big));
  EXPECT_TRUE(t.items.at(top + "/Sub/Empty").second.empty());
  EXPECT_EQ(t.items.at(top + "/Sub/Deeper/x").second, bytesOf("x\n"));
  EXPECT_EQ(t.items.at(top + "/Sub/Deeper").first, 'd');
  EXPECT_EQ(t.items.size(), 7u);
}

TEST(CompoundFile, BadFilesAreRefusedClearly) {
  TempDir dir;
  StorageError err;
  std::string msg;
  EXPECT_FALSE(CompoundFile::open(dir / "missing.vel", &err, &msg));
  EXPECT_EQ(err, StorageError::NotFound);

  writeFile(dir / "text.vel", "this is not a compound file at all");
  EXPECT_FALSE(CompoundFile::open(dir / "text.vel", &err, &msg));
  EXPECT_EQ(err, StorageError::NotACompoundFile);

  writeFile(dir / "empty.vel", "");
  EXPECT_FALSE(CompoundFile::open(dir / "empty.vel", &err));
  EXPECT_EQ(err, StorageError::NotACompoundFile);

  // a real file cut short, and one with its directory sectors overwritten
  auto f = CompoundFile::create(dir / "good.vel");
  Tree expected;
  buildSample(*f, expected);
  ASSERT_TRUE(f->commit());
  std::string good = readFile(dir / "good.vel");
  for (size_t cut : {size_t(8), size_t(512), good.size() / 2, good.size() - 1}) {
    writeFile(dir / "cut.vel", good.substr(0, cut));
    auto g = CompoundFile::open(dir / "cut.vel", &err, &msg);
    if (g) {
      // whatever was read must be self-consistent
      Tree t;
      collect(g->root(), "", t);
    } else {
      EXPECT_NE(err, StorageError::None) << cut;
      EXPECT_FALSE(msg.empty()) << cut;
    }
  }
  std::string garbled = good;
  for (size_t i = 512; i < garbled.size(); i += 3) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
  writeFile(dir / "garbled.vel", garbled);
  auto g = CompoundFile::open(dir / "garbled.vel", &err, &msg);
  if (!g) {
    EXPECT_NE(err, StorageError::None);
  }

  // a folder in the way
  std::filesystem::create_directory(dir / "folder.vel");
  EXPECT_FALSE(CompoundFile::open(dir / "folder.vel", &err));
  EXPECT_EQ(err, StorageError::IoError);
}

TEST(CompoundFile, StreamsClaimingMoreThanTheFileHoldsAreRefused) {
  // A small file whose one stream's directory entry claims 1 GiB - 1 bytes.
  TempDir dir;
  auto f = CompoundFile::create(dir / "claim.vel");
  ASSERT_TRUE(f->root().writeStream("Victim", pattern(8000, 3)));
  auto bytes = f->serialize();
  ASSERT_TRUE(bytes);
  // find the directory entry "Victim" (UTF-16LE) and patch its size field
  std::u16string name = u"Victim";
  std::vector<uint8_t> needle;
  for (char16_t c : name) { needle.push_back(static_cast<uint8_t>(c)); needle.push_back(0); }
  auto it = std::search(bytes->begin(), bytes->end(), needle.begin(), needle.end());
  ASSERT_NE(it, bytes->end());
  size_t entry = static_cast<size_t>(it - bytes->begin());
  uint32_t huge = (1u << 30) - 1;
  for (int i = 0; i < 4; ++i) (*bytes)[entry + 120 + i] = static_cast<uint8_t>(huge >> (8 * i));
  StorageError err;
  std::string msg;
  auto g = CompoundFile::fromBytes(*bytes, dir / "x.vel", &err, &msg);
  if (g) {
    // the damaged element may be dropped, but nothing is read beyond the file
    for (const auto& e : g->root().elements()) EXPECT_LE(e.size, bytes->size()) << e.name;
  } else {
    EXPECT_NE(err, StorageError::None);
  }
}

TEST(CompoundFile, AWriterKilledInTheMiddleOfASaveLeavesTheOldFileIntact) {
  TempDir dir;
  auto path = dir / "project.vel";
  Tree expected;
  {
    auto f = CompoundFile::create(path);
    buildSample(*f, expected);
    ASSERT_TRUE(f->commit());
  }
  const std::string before = readFile(path);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto f = CompoundFile::open(path);
    if (!f) _exit(2);
    f->root().remove("GENERAL");
    f->root().writeStream("Huge", pattern(4 << 20, 9));
    // stop, mid-write, once a good part of the new file is on disk
    test_hooks::setAtomicWriteProgressHook([&](uint64_t written) {
      if (written < (1u << 20)) return;
      char c = 'x';
      (void)!write(ready[1], &c, 1);
      for (;;) pause();
    });
    f->commit();
    _exit(3);  // the hook never let the commit finish
  }
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  int polled = poll(&p, 1, 60000);
  char c = 0;
  bool stopped = polled == 1 && read(ready[0], &c, 1) == 1;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_TRUE(stopped) << "the writer did not reach the middle of its save";
  ASSERT_TRUE(WIFSIGNALED(status));

  // the target is as it was; the half-written file had no name yet (where
  // the file system has unnamed files), else its temporary is there
  size_t temps = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("project.vel.tmp-", 0) == 0) ++temps;
  int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  EXPECT_EQ(temps, probe >= 0 ? 0u : 1u);
  if (probe >= 0) ::close(probe);
  EXPECT_EQ(readFile(path), before);
  auto f = CompoundFile::open(path);
  ASSERT_TRUE(f);
  Tree ours;
  collect(f->root(), "", ours);
  EXPECT_TRUE(ours.items == expected.items);
  Tree theirs = readWithOlefile(path, dir / "olefile-out");
  EXPECT_EQ(theirs.items.size(), expected.items.size());
}

TEST(CompoundFile, HandlesOfReplacedStoragesChangeNothing) {
  auto f = CompoundFile::create("/tmp/unused.vel");
  auto a = f->root().createStorage("A");
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->writeStream("s", bytesOf("1")));
  ASSERT_TRUE(f->root().remove("A"));
  EXPECT_TRUE(a->writeStream("t", bytesOf("2")));  // detached: harmless
  EXPECT_TRUE(f->root().elements().empty());
  auto again = f->root().createStorage("A");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->elements().empty());
}

// The whole file comes back, whatever its size against the cap, and a file
// that holds more than fstat said (as /proc files do, stating 0 bytes) is
// read on to its end or refused once past the cap.
TEST(ReadWholeFile, ReadsEveryByteUpToTheCap) {
  TempDir dir;
  struct Case {
    size_t size;
    uint64_t cap;
    FileReadStatus status;
  };
  const Case cases[] = {
      {0, 100, FileReadStatus::Ok},          {1, 100, FileReadStatus::Ok},
      {40448, 1 << 20, FileReadStatus::Ok},  {100, 100, FileReadStatus::Ok},
      {101, 100, FileReadStatus::TooLarge},  {200000, 1 << 20, FileReadStatus::Ok},
  };
  for (const Case& c : cases) {
    const auto path = dir / velmora::testsupport::numbered("f", static_cast<int>(c.size));
    const auto bytes = pattern(c.size, 3);
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const FileReadResult r = readWholeFile(path, c.cap);
    EXPECT_EQ(r.status, c.status) << c.size << " bytes, cap " << c.cap;
    if (c.status == FileReadStatus::Ok) EXPECT_EQ(r.bytes, bytes) << c.size << " bytes";
    if (c.status != FileReadStatus::Ok) EXPECT_TRUE(r.bytes.empty());
  }

  std::error_code ec;
  if (std::filesystem::file_size("/proc/self/maps", ec) != 0 || ec) GTEST_SKIP() << "no /proc file stating 0 bytes";
  const FileReadResult whole = readWholeFile("/proc/self/maps", 64 << 20);
  ASSERT_EQ(whole.status, FileReadStatus::Ok) << whole.error;
  const std::string text(whole.bytes.begin(), whole.bytes.end());
  EXPECT_GT(text.size(), 1000u);  // more than one probe's worth
  EXPECT_EQ(text.back(), '\n');
  const FileReadResult uncapped = readWholeFile("/proc/self/maps", UINT64_MAX);
  ASSERT_EQ(uncapped.status, FileReadStatus::Ok);
  EXPECT_GT(uncapped.bytes.size(), 1000u);
  EXPECT_EQ(readWholeFile("/proc/self/maps", 700).status, FileReadStatus::TooLarge);
  EXPECT_EQ(readWholeFile("/proc/self/maps", 0).status, FileReadStatus::TooLarge);
}

// ---- The bytes we write -------------------------------------------------------

namespace {

// FNV-1a, 64 bits: enough to notice any change in what is written.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The benchmark's project: 100 streams of 64 KiB in one storage.
void buildProject(CompoundFile& f) {
  auto data = f.root().createStorage("Data");
  ASSERT_TRUE(data);
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(data->writeStream(velmora::testsupport::numbered("Stream ", i), pattern(64 * 1024, unsigned(i))));
}

// Streams of several MiB (written in more than one piece) and a file whose
// block table outgrows the header's 109 entries, so that it needs a meta-BAT
// sector, beside small streams.
void buildLarge(CompoundFile& f) {
  StorageRef root = f.root();
  ASSERT_TRUE(root.writeStream("Five", pattern((5 << 20) + 3, 11)));
  auto sub = root.createStorage("Sub");
  ASSERT_TRUE(sub);
  ASSERT_TRUE(sub->writeStream("Three", pattern(3 << 20, 12)));
  ASSERT_TRUE(sub->writeStream("tiny", pattern(17, 13)));
  ASSERT_TRUE(sub->writeStream("Edge", pattern(4096, 14)));
  ASSERT_TRUE(root.writeStream("a", pattern(1, 15)));
}

struct Written {
  size_t size = 0;
  uint64_t digest = 0;
  bool operator==(const Written&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Written& w) {
  char digest[24];
  std::snprintf(digest, sizeof digest, "0x%016llx", static_cast<unsigned long long>(w.digest));
  return os << w.size << " bytes, digest " << digest;
}

Written writtenOf(std::span<const uint8_t> bytes) { return {bytes.size(), fnv1a(bytes)}; }

void buildSampleOnly(CompoundFile& f) {
  Tree unused;
  buildSample(f, unused);
}

}  // namespace

// What we write is read by other programs: the bytes stay exactly what they
// were (sizes and digests taken from the libgsf-based writer as it was, for a
// new tree and for the same tree committed, opened again and written again),
// commit writes what serialize gives, and python3-olefile reads every stream.
TEST(CompoundFile, TheBytesWeWriteStayTheSame) {
  TempDir dir;
  struct Case {
    const char* name;
    void (*build)(CompoundFile&);
    Written made, reopened;
  } cases[] = {
      {"sample", buildSampleOnly, {219648, 0x9246505d0a4ac9afull}, {219648, 0x9c705de3f388c457ull}},
      {"project", buildProject, {6619136, 0xcfdca90f58afbf93ull}, {6619136, 0xcfdca90f58afbf93ull}},
      {"large", buildLarge, {8462848, 0xc129aa2b5b28cf46ull}, {8462848, 0x18b35828475f33aeull}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".vel");
    auto f = CompoundFile::create(path);
    c.build(*f);
    Tree expected;
    collect(f->root(), "", expected);
    auto bytes = f->serialize();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(writtenOf(*bytes), c.made);
    ASSERT_TRUE(f->commit()) << f->lastErrorText();
    const std::string file = readFile(path);
    EXPECT_TRUE(file.size() == bytes->size() && std::memcmp(file.data(), bytes->data(), file.size()) == 0)
        << "commit wrote other bytes than serialize gives";

    Tree theirs = readWithOlefile(path, dir / (std::string(c.name) + "-olefile"));
    EXPECT_TRUE(theirs.items == expected.items);

    // opened again (from the file, and from bytes that are gone once loaded)
    auto reopened = CompoundFile::open(path);
    ASSERT_TRUE(reopened);
    auto again = reopened->serialize();
    ASSERT_TRUE(again);
    EXPECT_EQ(writtenOf(*again), c.reopened);
    f->orderAsLoaded();
    EXPECT_TRUE(f->serialize() == again);
    std::unique_ptr<CompoundFile> fromBytes;
    {
      std::vector<uint8_t> copy(file.begin(), file.end());
      fromBytes = CompoundFile::fromBytes(copy, path);
      std::fill(copy.begin(), copy.end(), uint8_t{0});
    }
    ASSERT_TRUE(fromBytes);
    Tree ours;
    collect(fromBytes->root(), "", ours);
    EXPECT_TRUE(ours.items == expected.items);
    EXPECT_TRUE(fromBytes->serialize() == again);
  }
}
