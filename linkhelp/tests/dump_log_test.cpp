// The dump log's lines, against an injected clock; and many writers at once.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "linkhelp/dump_log.h"
#include "nodrel/nodrel.h"
#include "platform/folders.h"

using namespace linkhelp;
namespace fs = std::filesystem;

namespace {

// 2026-12-17 09:05:03.042 UTC (the tests run with TZ=UTC).
std::chrono::system_clock::time_point fixedTime() {
  // The count is in milliseconds, and 1797498303042 ends in 042, which gives the ".042" in the
  // expected stamps. A fixed value lets the tests compare whole lines exactly.
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1797498303042LL));
}

// Binary mode keeps the "\r\n" line ends as they are on disk. A missing file and an empty one both
// come back as an empty string, so existence has to be checked separately.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// gtest builds a new fixture object for each test, so the tests share no files. SetUp makes the
// folder and TearDown removes it with its contents.
class DumpLogTest : public ::testing::Test {
protected:
  void SetUp() override { dir = *velmora::makeTempFolder("lh-dump"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(DumpLogTest, GoldenLines) {
  CDumpLog log(fixedTime);
  fs::path file = dir / "COM3_dump.txt";
  ASSERT_TRUE(log.Open(file.u16string()));
  const uint8_t probe[] = {0x7B, 0x80, 0x7D};
  // The expected text below fixes the layout: ">>" marks written bytes, "<<" marks read ones, and
  // there is a space after each byte, including the last.
  log.WriteBytes(CDumpLog::Written, probe, 3);
  log.WriteBytes(CDumpLog::Read, probe, 2);
  log.WriteBytes(7, probe, 1);  // no direction mark for other values
  log.WriteText("Open COM3 with 19200bps.");
  log.WriteBytes(CDumpLog::Read, probe, 0);   // nothing for an empty read
  log.WriteBytes(CDumpLog::Read, probe, -5);  // nor for a negative count
  log.Close();
  EXPECT_EQ(slurp(file),
            "[09:05:03.042] >> 7B 80 7D \r\n"
            "[09:05:03.042] << 7B 80 \r\n"
            "[09:05:03.042]7B \r\n"
            "[09:05:03.042]Open COM3 with 19200bps.\r\n");
}

// A frame as the packet library makes it.
std::vector<uint8_t> frame(uint16_t code, const std::string& payload) {
  // The buffer is larger than the payloads used here need. The packet function reports the real
  // length, and the vector is then cut to it, so no zero padding reaches the log.
  std::vector<uint8_t> out(2048);
  int length = 0;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so do
  // not compile in a function that returns a vector.
  EXPECT_TRUE(SetDXBPacket(out.data(), &length, 20, 5, 1, code,
                           payload.empty() ? nullptr : reinterpret_cast<const uint8_t*>(payload.data()),
                           static_cast<int>(payload.size())));
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string hexOf(const std::string& text) {
  std::string out;
  // "%02X " yields two digits, a space and the terminating zero, exactly four bytes. Reading the
  // text as unsigned char matters: a negative char such as 0xA5 would widen to FFFFFFA5.
  char b[4];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

// The frames that carry a password or the Wi-Fi key keep their head in the
// dump and lose their payload and frame check to "**", however the bytes
// are cut into reads and writes and whatever garbage comes before them;
// other frames stay whole. The file is the user's alone.
TEST_F(DumpLogTest, PasswordsAndKeysDoNotReachTheDump) {
  // The payload is 23 + 10 + 54 + 9 = 96 bytes, with the key at offset 23. The std::string pieces
  // carry the zero bytes, which a plain literal would lose at the first one.
  const std::string wifi = std::string(23, '\x01') + "secretkey1" + std::string(54, '\0') + "Office AP";
  struct Case {
    const char* what;
    int direction;
    uint16_t code;
    std::string payload;
    std::string before;  // garbage ahead of the frame
    size_t cut;          // the bytes go in pieces of this size
    bool hidden;
  } cases[] = {
      {"Wi-Fi key set, one write", CDumpLog::Written, 0x7460, wifi, "", 4096, true},
      {"Wi-Fi key set, cut into 7-byte writes", CDumpLog::Written, 0x7460, wifi, "", 7, true},
      {"Wi-Fi key read back, after garbage with a false sync", CDumpLog::Read, 0x7561, wifi, "\xA5\x5A\x01\xA5", 5, true},
      {"password set", CDumpLog::Written, 0x605D, std::string("\x00\x07", 2), "", 1, true},
      {"password read back", CDumpLog::Read, 0x615C, std::string("\x00\x07", 2), "", 3, true},
      {"advanced password set", CDumpLog::Written, 0x6079, std::string("\x12\x34", 2), "", 4096, true},
      {"cellular settings read back", CDumpLog::Read, 0x21A3,
       std::string("apn.sim") + std::string(8, '\0') + "user" + std::string(11, '\0') + "secretkey1" +
           std::string(5, '\0') + "\x02",
       "", 9, true},
      {"another item stays readable", CDumpLog::Written, 0x2254, std::string("\x01", 1), "", 4096, false},
      {"a request code read is not its reply", CDumpLog::Read, 0x605D, std::string("\x00\x07", 2), "", 4096, false},
  };
  for (const auto& c : cases) {
    CDumpLog log(fixedTime);
    const fs::path file = dir / "case_dump.txt";
    // Open appends to an existing file, so the previous case's lines would otherwise stay in front
    // of this one's. It also means the mode checked below belongs to a newly created file.
    fs::remove(file);
    ASSERT_TRUE(log.Open(file.string()));
    std::vector<uint8_t> bytes(c.before.begin(), c.before.end());
    const std::vector<uint8_t> f = frame(c.code, c.payload);
    bytes.insert(bytes.end(), f.begin(), f.end());
    // A following frame is read as usual: the hiding ends with the frame.
    const std::vector<uint8_t> next = frame(0x2047, "\x42");
    bytes.insert(bytes.end(), next.begin(), next.end());
    // The last piece may be shorter than the cut. Pieces ignore frame borders, so one write can
    // hold the end of the first frame and the start of the next.
    for (size_t at = 0; at < bytes.size(); at += c.cut)
      log.WriteBytes(c.direction, bytes.data() + at, long(std::min(c.cut, bytes.size() - at)));
    log.Close();
    std::string text = slurp(file);
    // The lines' hex joined, without stamps, arrows and line ends.
    std::string joined;
    std::istringstream lines(text);
    // The stamp takes 14 characters and the arrow with its spaces 4, hence 18. getline removes
    // "\n" but leaves "\r", so a 28-character line for three bytes gives 28 - 19 = 9 characters of
    // hex.
    for (std::string line; std::getline(lines, line);) joined += line.substr(std::min<size_t>(line.size(), 18), line.size() - 19);
    std::string head;
    // The first 18 bytes of the frame are its head and stay readable even in a hidden frame.
    for (size_t i = 0; i < 18; ++i) head += hexOf(std::string(1, char(f[i])));
    const std::string tail = hexOf(std::string(next.begin(), next.end()));
    std::string expected = hexOf(c.before) + head;
    if (c.hidden) {
      // One mark stands for each hidden byte, and the 2 is the frame check. A two-byte password
      // therefore gives four marks, so the payload's length can still be read from the dump.
      for (size_t i = 0; i < c.payload.size() + 2; ++i) expected += "** ";
    } else {
      expected += hexOf(std::string(f.begin() + 18, f.end()));
    }
    EXPECT_EQ(joined, expected + tail) << c.what;
    if (c.hidden) {
      EXPECT_EQ(text.find("secretkey1"), std::string::npos) << c.what;
      // The key is searched for both as plain text and as hex. Where a cut would split it over two
      // lines, the joined comparison above is what covers it.
      EXPECT_EQ(text.find(hexOf("secretkey1")), std::string::npos) << c.what;
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
  }
}

// Writes before a successful Open are dropped without an error. Open reports failure when the
// parent folder is missing and does not create it.
TEST_F(DumpLogTest, ClosedLogWritesNothingAndAFailedOpenStaysClosed) {
  CDumpLog log(fixedTime);
  const uint8_t b[] = {1};
  log.WriteBytes(1, b, 1);
  log.WriteText("x");
  EXPECT_FALSE(log.Open((dir / "missing" / "x.txt").string()));
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(DumpLogTest, SecondOpenKeepsTheFirstFileAndReopenAppends) {
  CDumpLog log(fixedTime);
  fs::path a = dir / "a.txt", b = dir / "b.txt";
  ASSERT_TRUE(log.Open(a.string()));
  // Opening while already open returns true but changes nothing: b.txt is never created and "one"
  // goes to a.txt. Close has to come first to switch files.
  ASSERT_TRUE(log.Open(b.string()));
  log.WriteText("one");
  log.Close();
  EXPECT_FALSE(fs::exists(b));
  ASSERT_TRUE(log.Open(a.string()));
  log.WriteText("two");
  log.Close();
  EXPECT_EQ(slurp(a), "[09:05:03.042]one\r\n[09:05:03.042]two\r\n");
}

// Recreate replaces the old content with a date line taken from the injected clock. It also leaves
// the log closed, although another file was open before the call, so a caller must Open again to
// go on writing.
TEST_F(DumpLogTest, RecreateStartsTheFileWithTheDate) {
  CDumpLog log(fixedTime);
  fs::path file = dir / "dump.txt";
  std::ofstream(file) << "old content\n";
  ASSERT_TRUE(log.Open((dir / "other.txt").string()));
  ASSERT_TRUE(log.Recreate(file.string()));
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(slurp(file), "2026/12/17\r\n");
}

TEST_F(DumpLogTest, ManyWritersLoseAndTearNoLine) {
  CDumpLog log(fixedTime);
  fs::path file = dir / "busy.txt";
  ASSERT_TRUE(log.Open(file.string()));
  constexpr int kThreads = 8, kLines = 1000;
  std::atomic<bool> writing{true};
  // Closing and reopening under the writers: a write must never touch a file
  // that is being closed.
  std::thread toggler([&] {
    while (writing) {
      log.Close();
      log.Open(file.string());
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // The line carries its own identity: the thread number, then the counter in two bytes,
        // high byte first. For i = 999 these are 03 and E7, read back below as 3 * 256 + 231.
        uint8_t line[6] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF),
                           0xAA, 0xBB, static_cast<uint8_t>(i % 7)};
        // The length runs from 3 to 6 bytes, so the identity bytes are always included while the
        // line length varies, which helps to show mixed lines.
        log.WriteBytes(CDumpLog::Written, line, 3 + (i % 4));
      }
    });
  }
  for (auto& w : writers) w.join();
  // The flag is cleared only after the writers are joined, so the toggling lasts as long as they
  // write. The toggler's last step is an Open, hence the Close before the file is read.
  writing = false;
  toggler.join();
  log.Close();

  std::string text = slurp(file);
  // "[09:05:03.042] >> " then 3 to 6 bytes as "XX ".
  auto parse = [](const std::string& line, std::vector<int>& bytes) {
    const std::string head = "[09:05:03.042] >> ";
    if (line.compare(0, head.size(), head) != 0) return false;
    std::string rest = line.substr(head.size());
    // Three characters per byte, so 3 to 6 bytes give 9 to 18 characters. The lower limit also
    // makes bytes[0] to bytes[2] valid for the caller.
    if (rest.size() % 3 != 0 || rest.size() < 9 || rest.size() > 18) return false;
    for (size_t i = 0; i < rest.size(); i += 3) {
      // isxdigit accepts lower case too, so islower is needed to insist on capitals. The casts
      // keep a negative char away from these functions, where it would be undefined.
      if (!std::isxdigit(static_cast<unsigned char>(rest[i])) || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
          rest[i + 2] != ' ' || std::islower(static_cast<unsigned char>(rest[i])) ||
          std::islower(static_cast<unsigned char>(rest[i + 1])))
        return false;
      bytes.push_back(std::stoi(rest.substr(i, 2), nullptr, 16));
    }
    return true;
  };
  std::vector<std::vector<int>> seen(kThreads);
  size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "unterminated line";
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    std::vector<int> bytes;
    ASSERT_TRUE(parse(line, bytes)) << line;
    int t = bytes[0];
    int i = bytes[1] * 256 + bytes[2];
    // Checked before t is used as an index into seen.
    ASSERT_LT(t, kThreads);
    seen[t].push_back(i);
    ++lines;
  }
  // Lines written while the log was closed are skipped by design; every line
  // that made it is whole, and each thread's lines are in order.
  EXPECT_GT(lines, 0u);
  // Sorted order allows gaps, which the closed periods leave, but catches lines of one thread that
  // changed places.
  for (auto& s : seen) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

// Here the log stays open throughout, so unlike the test above no line may be missing.
TEST_F(DumpLogTest, EightThreadsOfAThousandLinesAllArrive) {
  CDumpLog log(fixedTime);
  fs::path file = dir / "all.txt";
  ASSERT_TRUE(log.Open(file.string()));
  constexpr int kThreads = 8, kLines = 1000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log.WriteText("t" + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  log.Close();
  std::istringstream in(slurp(file));
  std::string line;
  std::vector<int> next(kThreads, 0);
  int total = 0;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    // Checked on its own because sscanf treats the "\r" in its format as optional white space and
    // would also accept a line without it.
    ASSERT_EQ(line.back(), '\r');
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "[09:05:03.042]t%d line %d\r", &t, &i), 2) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // The counter has to follow on from 0 without a gap, so a lost, repeated or swapped line shows
    // up here. Threads may interleave freely.
    EXPECT_EQ(i, next[t]++);
    ++total;
  }
  // Lines missing at the end of a thread's run leave no gap for the check above, so the total of 8
  // * 1000 is compared as well.
  EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace
