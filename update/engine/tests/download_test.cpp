/*
 * Runs the download client, the section file and the product job against loopback servers that can
 * be told to drop, stall or misreport, and checks the messages posted, the requests logged and the
 * files left on disk. Typically serve() sets the content, faults are queued, runDownload() takes a
 * job to its end, and the outcome is compared with the served bytes. Faults are used up in order,
 * so they must be queued before the run that is to meet them. Runs on the same target share its
 * partial files, which is how resuming is tested.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <any>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "download_test_support.h"
#include "soapfixtures/soap_fixtures.h"
#include "update_engine/http_headers.h"
#include "update_engine/section_index.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that children get
// the environment of the test program.
extern char** environ;

using namespace velmora::update;
using namespace velmora::update::test;
using velmora::testing::HttpFault;
using velmora::testing::HttpFixture;
using velmora::testing::HttpResource;
using velmora::testing::MakeTestData;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::TestPki;
using Clock = std::chrono::steady_clock;

namespace {

// The date serve() sends by default. It stays the same between runs so that a partial file still
// matches the server's file; a test that wants a changed file passes another date.
const std::string kModified = "Wed, 21 Oct 2026 07:28:00 GMT";

// Reads the index from disk, as a later process would find it. If the file is missing the stream
// gives no bytes and the decoder gets an empty vector. Callers have to check the result before
// they use the sections.
std::optional<SectionIndex> readIndexFile(const std::string& target) {
  std::ifstream in(IndexPathFor(target), std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return DecodeSectionIndex(b);
}

// Starts a program without waiting for it. The first argument must be a path, because posix_spawn
// does not search PATH. The pointers refer to the caller's strings, which outlive the call, and
// the list has to end in a null pointer.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number and does not set errno. The number is turned into -1 here,
  // which no real process id can be.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Gives the exit code of the program, or -1 if it could not be started or was ended by a signal. A
// check for 0 thus covers all of these failures.
int runProgram(const std::vector<std::string>& args) {
  pid_t pid = spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh server and an empty folder for each test. target is the final file's path; the data and
// index files lie beside it under names made by DataPathFor and IndexPathFor.
class DownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    dir = fs::temp_directory_path() / ("dl-" + std::to_string(getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left when it ended before TearDown.
    // A stale partial file would turn a fresh download into a resume.
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = (dir / "setup.run").string();
  }
  void TearDown() override {
    server.stop();
    fs::remove_all(dir);
  }
  // May be called again in the middle of a test to change the file on the server. Another seed
  // gives other bytes of the same length, so a test can change the contents without changing the
  // size.
  void serve(size_t size, std::optional<std::string> modified = kModified, uint32_t seed = 1) {
    data = MakeTestData(size, seed);
    server.setResource("/f/setup.run", HttpResource{data, modified});
  }
  std::string url() const { return server.url("/f/setup.run"); }
  // Compares digests rather than bytes. The existence check comes first, so a missing file counts
  // as a mismatch.
  bool finalMatches() const {
    return fs::exists(target) && sha256File(target) == sha256(data->data(), data->size());
  }
  // Leaves a ".tmp" with `bytes` done: the link drops there and the retry
  // is answered with a wrong range, which ends the download.
  void makePartial(uint64_t bytes) {
    // The queue order makes the partial file: the first range request ends after the given bytes,
    // and the request for the rest gets the wrong range. For 300000 bytes the index must then say
    // 300000 done.
    server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, bytes, true});
    server.addFault("/f/setup.run", HttpFault{HttpFault::WrongContentRange, 0, true});
    runDownload(url(), target);
    server.clearFaults();
    ASSERT_FALSE(fs::exists(target));
    auto idx = readIndexFile(target);
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->sections[0].done, bytes);
    // Forgets the requests that built the partial file, so that rangedRequests() afterwards counts
    // only those of the run under test.
    server.clearLog();
  }
  // Leaves out the size query, which asks for no range. What remains is the list of attempts to
  // fetch bytes, in the order in which the server logged them.
  std::vector<velmora::testing::HttpRequestRecord> rangedRequests() const {
    std::vector<velmora::testing::HttpRequestRecord> out;
    for (auto& r : server.log())
      if (r.ranged) out.push_back(r);
    return out;
  }

  HttpFixture server;
  std::shared_ptr<const std::vector<uint8_t>> data;
  fs::path dir;
  std::string target;
};

}  // namespace

TEST_F(DownloadTest, FixtureServesARangeToCurl) {
  serve(5000);
  std::string out = (dir / "part").string();
  // Both ends of an HTTP range count, so 100-199 is 100 bytes, while the C++ iterator range below
  // ends before position 200.
  ASSERT_EQ(runProgram({"/usr/bin/curl", "-s", "-f", "--range", "100-199", "-o", out, url()}), 0);
  std::ifstream in(out, std::ios::binary);
  std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(got, std::string(data->begin() + 100, data->begin() + 200));
  // curl may have its bytes before the server's thread has counted them:
  // the log is read once that thread has ended.
  server.stop();
  auto log = server.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].status, 206);
  EXPECT_EQ(log[0].first, 100u);
  EXPECT_EQ(log[0].bodyBytesSent, 100u);
}

TEST_F(DownloadTest, FixtureServesLinksSideBySide) {
  // Three links held open by a stall keep their workers busy; a fourth
  // request is still answered at once.
  serve(100000);
  std::vector<std::unique_ptr<HttpDownloader>> held;
  for (int i = 0; i < 3; ++i) {
    server.addFault("/f/setup.run", HttpFault{HttpFault::Stall, 10, false});
    held.push_back(CreateHttpDownloader(url(), fastOptions()));
    // OpenRange returns once the head is in, so it succeeds although the body stops after 10
    // bytes. Keeping the client in held keeps its link open.
    ASSERT_TRUE(held.back()->OpenRange(0, 1000, 100000)) << i;
  }
  RemoteFileInfo info;
  // No fault is left in the queue for this request. If the server handled one link at a time, the
  // query would have to wait for the three stalled ones.
  ASSERT_TRUE(CreateHttpDownloader(url(), fastOptions())->QueryInfo(info));
  EXPECT_EQ(info.size, 100000u);
  held.clear();
  server.stop();
  // Three ranges and one HEAD. The server is stopped first, so that its threads have ended before
  // the log is read.
  EXPECT_EQ(server.log().size(), 4u);
}

TEST_F(DownloadTest, ClientChecksWhatTheServerAnswers) {
  serve(100000);
  auto http = CreateHttpDownloader(url(), fastOptions());
  ASSERT_TRUE(http);
  RemoteFileInfo info;
  ASSERT_TRUE(http->QueryInfo(info));
  EXPECT_EQ(info.size, 100000u);
  EXPECT_EQ(info.modification, kModified);
  EXPECT_TRUE(info.modificationFromServer);
  {
    // The size query is a HEAD: no body crosses the link. A server that
    // refuses HEAD in any way is asked with a GET that ends at its first
    // body byte.
    auto big = MakeTestData(64 * 1024 * 1024);
    // 64 MiB is more than socket buffers would usually swallow, so a query that read the whole
    // body would stand out in the byte count.
    server.setResource("/big", HttpResource{big, kModified});
    server.clearLog();
    RemoteFileInfo bigInfo;
    ASSERT_TRUE(CreateHttpDownloader(server.url("/big"), fastOptions())->QueryInfo(bigInfo));
    EXPECT_EQ(bigInfo.size, big->size());
    ASSERT_EQ(server.log().size(), 1u);
    EXPECT_EQ(server.log()[0].method, "HEAD");
    EXPECT_EQ(server.log()[0].bodyBytesSent, 0u);
    // 405 and 501: HEAD not allowed; 403: an address signed for GET alone;
    // 404 and 500 to the HEAD while GET works.
    for (int headStatus : {405, 501, 403, 404, 500}) {
      SCOPED_TRACE(headStatus);
      // The third field, a redirect target, is left out here; the fourth is the status given to a
      // HEAD, while a GET still gets the file.
      server.setResource("/nohead", HttpResource{big, kModified, std::nullopt, headStatus});
      server.clearLog();
      RemoteFileInfo fallback;
      ASSERT_TRUE(CreateHttpDownloader(server.url("/nohead"), fastOptions())->QueryInfo(fallback));
      EXPECT_EQ(fallback.size, big->size());
      EXPECT_EQ(fallback.modification, kModified);
      // The client cuts the GET off as soon as it can. The pause gives the server's thread time to
      // notice the closed link and write its record.
      std::this_thread::sleep_for(100ms);
      auto log = server.log();
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[0].method, "HEAD");
      EXPECT_EQ(log[0].status, headStatus);
      EXPECT_EQ(log[1].method, "GET");
      // An exact count is not possible: the server may have handed many bytes to the socket
      // buffers before the link closed. Less than half the file is enough to show that the body
      // was not fetched in full.
      EXPECT_LT(log[1].bodyBytesSent, big->size() / 2);
    }
    // A GET refused as well: the GET's status is told.
    server.clearLog();
    RemoteFileInfo none;
    auto missing = CreateHttpDownloader(server.url("/missing"), fastOptions());
    EXPECT_FALSE(missing->QueryInfo(none));
    // Both the HEAD and the GET that stands in for it are logged, although each of them is
    // refused.
    EXPECT_EQ(server.log().size(), 2u);
    EXPECT_NE(missing->LastErrorText().find("answered 404"), std::string::npos) << missing->LastErrorText();
  }

  // An absent fault means an honest answer. The cases run in turn on one client, so a refused
  // answer must also leave the client fit for the next request.
  struct Case {
    const char* name;
    std::optional<HttpFault::Kind> fault;
    uint64_t start;
    bool ok;
  } cases[] = {
      {"206 with the asked range", std::nullopt, 500, true},
      {"206 naming other bytes", HttpFault::WrongContentRange, 500, false},
      // each field of Content-Range wrong on its own
      {"206 whose first byte is one off", HttpFault::WrongRangeFirst, 500, false},
      {"206 whose last byte is one off", HttpFault::WrongRangeLast, 500, false},
      {"206 whose total is one off", HttpFault::WrongRangeTotal, 500, false},
      {"200 to a range from the middle", HttpFault::IgnoreRange, 500, false},
      {"200 to a range from 0", HttpFault::IgnoreRange, 0, true},
      // the length of a 200 one byte off either way
      {"200 from 0 whose length is one short", HttpFault::LengthOneShort, 0, false},
      {"200 from 0 whose length is one over", HttpFault::LengthOneOver, 0, false},
  };
  for (const auto& c : cases) {
    if (c.fault) server.addFault("/f/setup.run", HttpFault{*c.fault, 0, false});
    // Each case asks for 1000 bytes of a file known to have 100000. From 500 the right answer
    // names bytes 500 to 1499; a whole-file answer is of use only where the range starts at 0.
    ASSERT_EQ(http->OpenRange(c.start, 1000, 100000), c.ok) << c.name;
    if (c.ok) {
      // Room for three times the range, so that a client which passed on more of a 200 answer than
      // was asked would be caught by the count.
      std::vector<uint8_t> got(3000);
      size_t n = 0, r;
      while ((r = http->Read(got.data() + n, got.size() - n)) > 0) n += r;
      EXPECT_EQ(n, 1000u) << c.name;  // never more than asked, even from a 200
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1000, data->begin() + c.start)) << c.name;
    }
    server.clearFaults();
  }
  // 99500 + 1000 = 100500 goes past the 100000 bytes of the file, so the range is refused.
  EXPECT_FALSE(http->OpenRange(99500, 1000, 100000));  // beyond the known total
}

// A server that sends the head and holds the body back: the size query and
// a range open are answered by the head alone (how soon is the download
// benchmark's to measure).
TEST_F(DownloadTest, TheHeadIsTakenWithoutWaitingForTheBody) {
  serve(100000);
  // A stall after 0 bytes: the head goes out and no body byte follows. Anything that waited for
  // the body would run into the stall time-out.
  server.addFault("/f/setup.run", HttpFault{HttpFault::Stall, 0, false});
  RemoteFileInfo info;
  EXPECT_TRUE(CreateHttpDownloader(url(), fastOptions())->QueryInfo(info));
  EXPECT_EQ(info.size, 100000u);

  server.addFault("/f/setup.run", HttpFault{HttpFault::Stall, 0, true});
  auto http = CreateHttpDownloader(url(), fastOptions());
  EXPECT_TRUE(http->OpenRange(500, 1000, 100000));
  // Gives up the stalled link. The next OpenRange on the same client makes a new request, and as
  // the queue is empty by then, the body arrives.
  http->Close();

  // The range itself still comes through once the server sends it.
  ASSERT_TRUE(http->OpenRange(500, 1000, 100000));
  std::vector<uint8_t> got(1000);
  size_t n = 0, r;
  while ((r = http->Read(got.data() + n, got.size() - n)) > 0) n += r;
  ASSERT_EQ(n, 1000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data->begin() + 500));
}

// Between libcurl and Read sits one buffer of 1 MiB: ranges larger than it
// (so that libcurl is paused and resumed), read in pieces of any size, come
// through byte for byte, and so does a later range on the same client.
TEST_F(DownloadTest, RangesOfAnySizeComeThroughOneKeptBuffer) {
  // The odd 5 bytes keep the size from being a multiple of any buffer or chunk used here, so the
  // last piece is a short one.
  const uint64_t size = 6 * 1024 * 1024 + 5;
  serve(size);
  auto http = CreateHttpDownloader(url(), fastOptions());
  ASSERT_TRUE(http);
  struct Case {
    const char* name;
    uint64_t start;
    uint64_t length;
    size_t readSize;
  } cases[] = {
      {"single bytes", 3, 300 * 1024, 1},
      {"the job's chunks", 0, 2 * 1024 * 1024 + 512 * 1024, 10240},
      {"odd pieces", 12345, 3 * 1024 * 1024 + 1, 65537},
      {"reads larger than the buffer", 1024 * 1024, size - 1024 * 1024, 4 * 1024 * 1024},
  };
  // Each Read is offered a full readSize at the current position, even when the range is nearly
  // done. The spare 4 MiB is the largest readSize, so such a read still stays inside the vector.
  std::vector<uint8_t> got(size + 4 * 1024 * 1024);
  // Reads until Read gives 0 and returns the sum. It counts what came and not what was asked, so a
  // range that is short or too long fails the comparison with its length.
  auto readRange = [&](const Case& c) -> uint64_t {
    uint64_t n = 0;
    size_t r;
    while ((r = http->Read(got.data() + n, c.readSize)) > 0) n += r;
    return n;
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(http->OpenRange(c.start, c.length, size)) << c.name;
    // The length must be an ASSERT: a range cut short would leave bytes of an earlier case in the
    // vector, and the comparison after it would mean little.
    ASSERT_EQ(readRange(c), c.length) << c.name;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(c.length), data->begin() + ptrdiff_t(c.start)))
        << c.name;
  }

  // Another range on the same client reuses the kept buffer.
  const Case again{"again", 1000, 2 * 1024 * 1024 + 512 * 1024, 10240};
  ASSERT_TRUE(http->OpenRange(again.start, again.length, size));
  ASSERT_EQ(readRange(again), again.length);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(again.length), data->begin() + 1000));
}

TEST_F(DownloadTest, OnlyWebSchemesAreFetched) {
  // The file really exists and can be read, so the refusal must come from the scheme and not from
  // a missing file.
  fs::path local = dir / "secret.txt";
  std::ofstream(local) << "not for the network";
  for (std::string u : {"file://" + local.string(), std::string("ftp://127.0.0.1:1/x"), std::string("gopher://127.0.0.1/")}) {
    auto http = CreateHttpDownloader(u, fastOptions());
    RemoteFileInfo info;
    EXPECT_FALSE(http->QueryInfo(info)) << u;
  }
}

TEST_F(DownloadTest, RedirectsStayOnWebSchemes) {
  serve(4096);
  fs::path local = dir / "secret.txt";
  std::ofstream(local) << "not for the network";
  // A resource with no data and no date but a target in its third field is answered with a
  // redirect to that target.
  server.setResource("/to-http", HttpResource{nullptr, {}, url()});
  server.setResource("/to-file", HttpResource{nullptr, {}, "file://" + local.string()});
  RemoteFileInfo info;
  EXPECT_TRUE(CreateHttpDownloader(server.url("/to-http"), fastOptions())->QueryInfo(info));
  EXPECT_EQ(info.size, 4096u);
  // The same client follows the redirect to http above, so what fails here is the change to a file
  // address.
  EXPECT_FALSE(CreateHttpDownloader(server.url("/to-file"), fastOptions())->QueryInfo(info));
}

TEST_F(DownloadTest, FixtureProgramServesAFileToCurl) {
  fs::path file = dir / "served.bin";
  auto bytes = MakeTestData(10000, 3);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The pipe in holds the program's input open for as long as it is to serve; out carries the port
  // it prints.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child performs these steps in this order. Its copy of in[1] has to be closed: with a
  // writer of its own left open, it would never see the end of its input.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // Named strings, because argv needs writable characters that stay alive until the program has
  // been started.
  std::string prog = HTTP_FIXTURE_PROGRAM, fileArg = file.string();
  char* argv[] = {prog.data(), fileArg.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent gives up the ends that belong to the child. With out[1] still open here, the read
  // below would block for good if the program ended without printing a port.
  close(in[0]);
  close(out[1]);
  char portText[16] = {};
  ASSERT_GT(read(out[0], portText, sizeof portText - 1), 0);
  std::string part = (dir / "part").string();
  std::string u = "http://127.0.0.1:" + std::to_string(atoi(portText)) + "/file";
  // An open range from 9990 of 10000 bytes brings the last 10.
  EXPECT_EQ(runProgram({"/usr/bin/curl", "-s", "-f", "--range", "9990-", "-o", part, u}), 0);
  close(in[1]);  // the program ends when its input closes
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
  std::ifstream got(part, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(got), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, std::string(bytes->begin() + 9990, bytes->end()));
}

TEST_F(DownloadTest, IndexOfSeveralSectionsIsLaidOutAfresh) {
  serve(600 * 1024);
  {
    // The block ends the life of this object before the job opens the same files.
    CSectionFile f;
    ASSERT_TRUE(f.Open(target, RemoteFileInfo{kModified, data->size(), true}, 3, false));
    // Sections 0 and 1 each get 1000 bytes, so the index holds real progress that a resume could
    // have used.
    f.Write(0, data->data(), 1000);
    f.Write(1, data->data() + f.GetSectionStart(1), 1000);
  }
  ASSERT_TRUE(runDownload(url(), target).ended);
  EXPECT_TRUE(finalMatches());
  auto ranged = rangedRequests();
  // The job downloads in one section. An index laid out for three cannot be carried over, so the
  // request starts at byte 0 and the 2000 bytes on disk are fetched again.
  ASSERT_EQ(ranged.size(), 1u);
  EXPECT_EQ(ranged[0].first, 0u);
  EXPECT_EQ(readIndexFile(target)->sections.size(), 1u);
}

TEST_F(DownloadTest, FullDownloadPostsSizeProgressAndEnd) {
  serve(3 * 1024 * 1024 + 17);
  auto r = runDownload(url(), target);
  ASSERT_TRUE(r.ended);
  EXPECT_TRUE(finalMatches());
  EXPECT_FALSE(fs::exists(DataPathFor(target)));
  EXPECT_TRUE(fs::exists(IndexPathFor(target)));
  // The index outlives the finished download because it is the record by which a later run can
  // tell that this final file is the one the server still offers.
  EXPECT_TRUE(CSectionFile::IsComplete(target, url(), fastOptions()));

  ASSERT_GE(r.messages.size(), 3u);
  EXPECT_EQ(r.messages.front().message, WM_DOWNLOAD_SIZE);
  auto info = std::any_cast<RemoteFileInfo>(r.messages.front().payload);
  EXPECT_EQ(info.size, data->size());
  EXPECT_EQ(r.messages[1].message, WM_DOWNLOAD_PROGRESS);
  // The first progress message gives what was on disk before the run, here 0. The messages after
  // it give increments, not running totals.
  EXPECT_EQ(r.messages[1].wParam, 0u);
  EXPECT_EQ(r.messages[1].lParam, 0);
  uint64_t sum = 0;
  // Leaves out the size message, the starting progress and the end message. What lies between must
  // add up to 3145745, the size of the file.
  for (size_t i = 2; i + 1 < r.messages.size(); ++i) sum += uint64_t(r.messages[i].lParam);
  EXPECT_EQ(sum, data->size());
  // The end message has the same pair of -1 values after a success and after a failure. Only the
  // text in its payload tells the two apart.
  EXPECT_EQ(r.messages.back().wParam, uint64_t(-1));
  EXPECT_EQ(r.messages.back().lParam, -1);
}

TEST_F(DownloadTest, DropsAtRandomOffsetsAreResumedWithinTheRun) {
  serve(2 * 1024 * 1024);
  // A fixed seed gives the same offsets in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint64_t> cuts;
  // Each cut lies between 1 and 307200 bytes, so five of them take at most 1536000 of the 2097152.
  // The file cannot be finished before the last fault has been used.
  for (int i = 0; i < 5; ++i) cuts.push_back(1 + rng() % (300 * 1024));
  for (auto c : cuts) server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, c, true});
  auto r = runDownload(url(), target);
  ASSERT_TRUE(r.ended);
  EXPECT_TRUE(finalMatches());
  // Every retry asks for exactly the bytes after what was written.
  auto ranged = rangedRequests();
  ASSERT_EQ(ranged.size(), cuts.size() + 1);
  // For cuts of 1000 and 2000 bytes the requests would start at 0, 1000 and 3000. A later start
  // would leave a hole in the file, an earlier one would fetch bytes twice.
  uint64_t expect = 0;
  for (size_t i = 0; i < ranged.size(); ++i) {
    EXPECT_EQ(ranged[i].first, expect) << i;
    if (i < cuts.size()) expect += cuts[i];
  }
}

TEST_F(DownloadTest, ResumeAsksOnlyForTheMissingBytes) {
  serve(1024 * 1024);
  makePartial(300000);
  auto r = runDownload(url(), target);
  ASSERT_TRUE(r.ended);
  EXPECT_TRUE(finalMatches());
  auto ranged = rangedRequests();
  ASSERT_EQ(ranged.size(), 1u);
  EXPECT_EQ(ranged[0].first, 300000u);
  // 1048576 - 300000 = 748576 bytes. The count shows that the server did not send the first part
  // again.
  EXPECT_EQ(ranged[0].bodyBytesSent, data->size() - 300000);
  // The first progress message reports what was already on disk.
  EXPECT_EQ(r.messages[1].lParam, 300000);
}

TEST_F(DownloadTest, WholeFileAnswerToAResumeMovesNothing) {
  serve(1024 * 1024);
  makePartial(200000);
  // The server answers the resume with 200 and the file from its beginning. Written at offset
  // 200000, those bytes would spoil the file, so the answer is refused and the recorded progress
  // stays as it was.
  server.addFault("/f/setup.run", HttpFault{HttpFault::IgnoreRange, 0, true});
  auto r = runDownload(url(), target);
  ASSERT_TRUE(r.ended);
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(fs::exists(DataPathFor(target)));
  EXPECT_EQ(readIndexFile(target)->sections[0].done, 200000u);
  EXPECT_EQ(r.messages.back().lParam, -1);
}

TEST_F(DownloadTest, ChangedServerFileStartsAfresh) {
  serve(1024 * 1024);
  makePartial(200000);
  // The size stays at 1 MiB while the date and the bytes change, so the size alone could not
  // reveal the change. Joining the old 200000 bytes to the new rest would give a file that never
  // existed on the server.
  serve(1024 * 1024, "Thu, 22 Oct 2026 07:28:00 GMT", 2);
  ASSERT_TRUE(runDownload(url(), target).ended);
  EXPECT_TRUE(finalMatches());
  auto ranged = rangedRequests();
  ASSERT_EQ(ranged.size(), 1u);
  EXPECT_EQ(ranged[0].first, 0u);
}

TEST_F(DownloadTest, WithoutLastModifiedNothingResumesOrCountsAsComplete) {
  serve(512 * 1024, std::nullopt);
  // A failed download leaves nothing behind: no later run could take it up.
  server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, 100000, true});
  server.addFault("/f/setup.run", HttpFault{HttpFault::WrongContentRange, 0, true});
  runDownload(url(), target);
  server.clearFaults();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(DataPathFor(target)));
  EXPECT_FALSE(fs::exists(IndexPathFor(target)));
  server.clearLog();
  ASSERT_TRUE(runDownload(url(), target).ended);
  EXPECT_TRUE(finalMatches());
  auto ranged = rangedRequests();
  ASSERT_EQ(ranged.size(), 1u);
  EXPECT_EQ(ranged[0].first, 0u);
  // The file is right, yet it does not count as complete: without a date from the server there is
  // nothing to show that it is still the same version.
  EXPECT_FALSE(CSectionFile::IsComplete(target, url(), fastOptions()));
}

TEST_F(DownloadTest, EmptyFileEndsWithoutAFile) {
  serve(0);
  auto r = runDownload(url(), target);
  ASSERT_TRUE(r.ended);
  // A size of 0 leaves nothing to request, and no empty installer is put at the target. The job
  // still posts its end message, so a waiting caller is not left hanging.
  EXPECT_FALSE(fs::exists(target));
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back().wParam, uint64_t(-1));
  EXPECT_EQ(r.messages.back().lParam, -1);
}

TEST_F(DownloadTest, UnreachableServerKeepsThePartialFile) {
  serve(512 * 1024);
  makePartial(100000);
  // The address is taken while the server runs, as it holds the port in use. After the stop
  // nothing answers there.
  std::string deadUrl = url();
  server.stop();
  auto r = runDownload(deadUrl, target);
  ASSERT_TRUE(r.ended);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(DataPathFor(target)));
  EXPECT_EQ(readIndexFile(target)->sections[0].done, 100000u);
  // The size query failed, so no size or progress message was posted and the end message stands
  // alone.
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].lParam, -1);
}

TEST_F(DownloadTest, CompletedDownloadReplacesAnOlderFinalFile) {
  serve(256 * 1024);
  // The old file has no index beside it. The new one must take its place, and the temporary data
  // file must be gone afterwards.
  std::ofstream(target) << "an older installer";
  ASSERT_TRUE(runDownload(url(), target).ended);
  EXPECT_TRUE(finalMatches());
  EXPECT_FALSE(fs::exists(DataPathFor(target)));
}

TEST_F(DownloadTest, StopDuringAStalledLinkEndsInBoundedTime) {
  serve(1024 * 1024);
  // The server sends 50000 bytes and then holds the link open in silence, so the job sits in a
  // blocked read when Stop arrives.
  server.addFault("/f/setup.run", HttpFault{HttpFault::Stall, 50000, true});
  DownloadOptions slow = fastOptions();
  slow.lowSpeedTime = std::chrono::seconds(60);  // only the stop can end it
  auto log = std::make_shared<MessageLog>();
  auto* job = new CProductDownloadThreadJob(log, slow);
  job->SetUrl(url());
  job->SetTargetPath(target);
  ASSERT_EQ(job->Start(), 1);
  // Waits until every byte before the stall is on disk.
  auto until = std::chrono::steady_clock::now() + 10s;
  // Looks at the index on disk rather than at messages, because the file is what a later run would
  // go by. A missing or unreadable index counts as 0, which keeps the wait going.
  auto recorded = [&] {
    auto idx = readIndexFile(target);
    return idx ? idx->sections[0].done : 0;
  };
  while (recorded() < 50000 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(recorded(), 50000u);
  auto t0 = std::chrono::steady_clock::now();
  job->Stop();
  // The bound is far below the stall limit of 60 s, so a job that noticed the stop only after the
  // link had timed out would fail here.
  EXPECT_TRUE(job->Wait(3000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3000ms);
  job->Release();
  EXPECT_FALSE(fs::exists(target));
  // A stop keeps the progress: a later run can carry on from byte 50000.
  EXPECT_EQ(readIndexFile(target)->sections[0].done, 50000u);
}

TEST_F(DownloadTest, SilentLinkIsDroppedAndTheRestRequested) {
  serve(1024 * 1024);
  // The link stays open but falls silent after 70000 bytes. After 1 s it is given up, and the
  // second request asks for the bytes from 70000 on.
  server.addFault("/f/setup.run", HttpFault{HttpFault::Stall, 70000, true});
  DownloadOptions quick = fastOptions();
  quick.lowSpeedTime = std::chrono::seconds(1);
  ASSERT_TRUE(runDownload(url(), target, quick).ended);
  EXPECT_TRUE(finalMatches());
  auto ranged = rangedRequests();
  ASSERT_EQ(ranged.size(), 2u);
  EXPECT_EQ(ranged[1].first, 70000u);
}

TEST_F(DownloadTest, NamedProxyWithCredentials) {
  serve(300 * 1024);
  // The right password contains a colon, the character that also parts user and password where the
  // two are written as one string.
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  } cases[] = {{"right password", "s3cret:pw", true}, {"wrong password", "nope", false}};
  for (const auto& c : cases) {
    velmora::testing::HttpProxy proxy("velmora", "s3cret:pw");
    DownloadOptions o = fastOptions();
    o.proxyEnabled = true;
    o.proxyHost = "127.0.0.1";
    o.proxyPort = proxy.port();
    o.proxyUser = "velmora";
    o.proxyPassword = c.password;
    // The first case leaves a correct file behind. If it stayed, finalMatches() would be true in
    // the second case as well, whatever the proxy did.
    fs::remove(target);
    ASSERT_TRUE(runDownload(url(), target, o).ended) << c.name;
    EXPECT_EQ(finalMatches(), c.ok) << c.name;
    auto seen = proxy.seen();
    ASSERT_FALSE(seen.empty()) << c.name;
    EXPECT_EQ(seen.front().authorized, c.ok) << c.name;
  }
}

TEST_F(DownloadTest, PauseHoldsTheDownloadUntilResumed) {
  serve(4 * 1024 * 1024);
  // 4 MiB at 8 MiB a second take about half a second, so the pause after 100 ms falls in the
  // middle of the download.
  server.setRateLimit(8 * 1024 * 1024);
  auto log = std::make_shared<MessageLog>();
  auto* job = new CProductDownloadThreadJob(log, fastOptions());
  job->SetUrl(url());
  job->SetTargetPath(target);
  job->SetProgressMessage(WM_DOWNLOAD_PROGRESS);
  ASSERT_EQ(job->Start(), 1);
  std::this_thread::sleep_for(100ms);
  job->Pause();
  // Lets the chunk in hand at the time of the pause be written and reported before the messages
  // are counted.
  std::this_thread::sleep_for(200ms);
  size_t held = log->size();
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(log->size(), held + 1);  // at most the chunk in hand when paused
  job->Resume();
  // The whole file must still match, so the pause may neither lose bytes nor write any twice.
  EXPECT_TRUE(job->Wait(20s));
  job->Release();
  EXPECT_TRUE(finalMatches());
}

TEST_F(DownloadTest, EmptyUrlOrPathDoesNotStart) {
  for (auto [u, p] : {std::pair<std::string, std::string>{"", "x"}, {"http://127.0.0.1/", ""}}) {
    auto* job = new CProductDownloadThreadJob();
    job->SetUrl(u);
    job->SetTargetPath(p);
    // Start refuses with 0 when the address or the path is empty. No thread is running then, so
    // the job is released without a Wait.
    EXPECT_EQ(job->Start(), 0);
    job->Release();
  }
  auto* job = new CProductDownloadThreadJob();
  job->SetUrl("http://127.0.0.1:1/x");
  job->SetTargetPath((dir / "x").string());
  ASSERT_EQ(job->Start(), 1);
  // The address is fixed once the job has been started: SetUrl returns 0 and the running job keeps
  // the one it has.
  EXPECT_EQ(job->SetUrl("http://other/"), 0);
  job->Stop();
  job->Wait();
  job->Release();
}

TEST_F(DownloadTest, ResumeAfterTheDownloaderWasKilled) {
  serve(64 * 1024 * 1024);
  // 64 MiB at 48 MiB a second take about 1.3 s, and the kill comes at 24 MiB, after some 0.5 s.
  // This leaves a wide margin on both sides.
  server.setRateLimit(48 * 1024 * 1024);
  // The download runs in a process of its own because SIGKILL ends a whole process. No destructor
  // or clean-up runs there, so only what had already reached the files is left.
  pid_t child = spawn({DOWNLOAD_CHILD, url(), target});
  ASSERT_GT(child, 0);
  auto until = std::chrono::steady_clock::now() + 30s;
  while (server.totalBodyBytes() < 24u * 1024 * 1024 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Makes sure that the signal ended the child. A child that had finished or failed before would
  // make the rest of the test meaningless.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(fs::exists(target));
  auto idx = readIndexFile(target);
  ASSERT_TRUE(idx);
  const uint64_t recorded = idx->sections[0].done;
  EXPECT_GT(recorded, 0u);
  EXPECT_LT(recorded, data->size());

  server.setRateLimit(0);
  server.clearLog();
  ASSERT_TRUE(runDownload(url(), target).ended);
  auto ranged = rangedRequests();
  ASSERT_EQ(ranged.size(), 1u);
  // The resume goes by the index and not by the number of bytes the server had sent, some of which
  // may never have been written or recorded.
  EXPECT_EQ(ranged[0].first, recorded);
  EXPECT_EQ(ranged[0].last, data->size() - 1);
  EXPECT_TRUE(finalMatches());
  EXPECT_TRUE(CSectionFile::IsComplete(target, url(), fastOptions()));
}

TEST(HttpHeaders, ContentRangeAndLengthTable) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t first, last, total;
  } ranges[] = {
      {"bytes 0-99/100", true, 0, 99, 100},
      {"bytes  5-5/6", true, 5, 5, 6},
      {"BYTES 1-2/3", true, 1, 2, 3},
      {"bytes 5-4/10", false, 0, 0, 0},
      {"bytes 0-10/10", false, 0, 0, 0},
      {"bytes */10", false, 0, 0, 0},
      {"bytes 0-9/*", false, 0, 0, 0},
      {"bytes 0-99999999999999999999/1", false, 0, 0, 0},
      {"items 0-1/2", false, 0, 0, 0},
      {"bytes -1-2/3", false, 0, 0, 0},
  };
  for (const auto& c : ranges) {
    auto r = ParseContentRange(c.text);
    ASSERT_EQ(bool(r), c.ok) << c.text;
    // Only accepted rows have values to compare; the zeros in the refused rows just fill the
    // table.
    if (r) {
      EXPECT_EQ(std::tie(r->first, r->last, r->total), std::tie(c.first, c.last, c.total)) << c.text;
    }
  }
  // The largest 64-bit value is accepted and one more is refused instead of wrapping round to 0.
  // Spaces around the number are dropped.
  EXPECT_EQ(ParseContentLength(" 18446744073709551615 "), UINT64_MAX);
  EXPECT_FALSE(ParseContentLength("18446744073709551616"));
  EXPECT_FALSE(ParseContentLength("-1"));
  EXPECT_FALSE(ParseContentLength("12a"));
  EXPECT_FALSE(ParseContentLength(""));

  // After a redirect the client sees several heads in a row. A new status line starts over, so the
  // Location of the 302 must be gone and only the fields of the 200 remain. Field names match in
  // any case, and spaces around values are trimmed.
  ResponseHead head;
  for (auto line : {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                    "content-length: 7\r\n", "Last-Modified:  Wed, 21 Oct 2026 07:28:00 GMT \r\n", "\r\n"})
    EXPECT_TRUE(head.addLine(line)) << line;
  EXPECT_EQ(head.status(), 200);
  EXPECT_TRUE(head.complete());
  EXPECT_FALSE(head.field("Location"));
  EXPECT_EQ(head.field("Content-Length"), "7");
  EXPECT_EQ(head.field("last-modified"), "Wed, 21 Oct 2026 07:28:00 GMT");
  // A field before any status line is refused, and so is a status of two digits.
  ResponseHead bad;
  EXPECT_FALSE(bad.addLine("Content-Length: 5\r\n"));
  EXPECT_FALSE(bad.addLine("HTTP/1.1 20 OK\r\n"));
}

namespace {

// The text the job's last message carries (why it failed; empty if not).
std::string finalText(const DownloadResult& r) {
  if (r.messages.empty()) return "(no message)";
  // The address passed in makes any_cast return null for a payload of another type. The reference
  // form would throw instead.
  const auto* text = std::any_cast<std::string>(&r.messages.back().payload);
  return text ? *text : "(no text)";
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Servers that misbehave on purpose: one that trickles, one that drops every
// link, one that claims more than any installer or than the disk holds, an
// https server that redirects to plain http; and the clean-up of partial
// files that cannot be resumed.
// A loopback peer that sends the status line and headers one byte at a
// time, 200 ms apart: each byte well inside every stall time-out.
class TricklingHead {
public:
  TricklingHead() {
    // Programs started while this peer lives, such as the python3 server, must not inherit its
    // socket, hence close-on-exec.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel choose, so tests that run side by side do not collide.
    // getsockname then overwrites the address with the real port, which url() needs.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Shutting the listening socket down makes accept fail, which is the usual way out. A
        // client that got in just before is closed without an answer.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        const std::string head = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(4000, 'p') + "\r\n\r\n";
        for (char ch : head) {
          // Stops early when the client has hung up. The flag makes send report that as an error,
          // where a SIGPIPE would end the test program.
          if (stop_ || ::send(c, &ch, 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(200ms);
        }
        ::close(c);
      }
    });
  }
  // Sets the flag before it wakes the thread, and closes the socket only once the thread has
  // ended. Closing it earlier would let the thread call accept on a number that may by then belong
  // to another file.
  ~TricklingHead() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f"; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
  // Written by the test's thread and read by the peer's, so it has to be atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(DownloadTest, TheSizeQueryEndsAtItsDeadline) {
  TricklingHead peer;
  DownloadOptions o = fastOptions();
  // Bytes keep arriving every 200 ms, so the limit on silence does not come into play. The query
  // ends only because its total time is limited, and the error must say Deadline.
  o.queryDeadline = 2s;
  auto http = CreateHttpDownloader(peer.url(), o);
  RemoteFileInfo info;
  const auto t0 = Clock::now();
  EXPECT_FALSE(http->QueryInfo(info));
  // Only a hang is caught: the head alone would take over 13 minutes.
  EXPECT_LT(Clock::now() - t0, 25s);
  EXPECT_EQ(http->LastError(), DownloadError::Deadline);
  EXPECT_TRUE(contains(http->LastErrorText(), peer.url())) << http->LastErrorText();
}

TEST_F(DownloadTest, ADownloadEndsAtItsDeadlineAndKeepsWhatCame) {
  serve(2 * 1024 * 1024);
  // 2 MiB at 40 KiB a second are 51.2 s of sending, against a deadline of 2 s. Running out of time
  // is thus the only way this run should end.
  server.setRateLimit(40 * 1024);  // some 50 s for the whole file
  DownloadOptions o = fastOptions();
  o.downloadDeadline = 2s;
  const auto t0 = Clock::now();
  auto r = runDownload(url(), target, o);
  ASSERT_TRUE(r.ended);
  EXPECT_LT(Clock::now() - t0, 25s);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(contains(finalText(r), "within the time allowed")) << finalText(r);
  // The same file can still be resumed: its bytes so far stay.
  EXPECT_TRUE(fs::exists(DataPathFor(target)));
  EXPECT_TRUE(fs::exists(IndexPathFor(target)));
}

// A link that drops after a few bytes, or a range reply that brings no
// byte of the file at all (the link's fault, not the disk's): each is asked
// again a bounded number of times, and the failure names the server.
TEST_F(DownloadTest, AServerThatDropsEveryLinkIsAskedABoundedNumberOfTimes) {
  serve(1024 * 1024);
  // Both kinds of failure count towards the same bound, but their texts differ: one tells of links
  // that ended, the other of answers without any bytes.
  struct Case {
    const char* name;
    HttpFault fault;
    std::string said;
  } cases[] = {
      {"a stall after 10 bytes", HttpFault{HttpFault::Stall, 10, true}, "ended the link 3 times in a row"},
      {"range replies without bytes", HttpFault{HttpFault::DropAfter, 0, true},
       "answered 3 requests in a row without any bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first three letters of the case name give each case a target of its own, a folder entry
    // apart from the other's. On a shared target the second case would resume the first one's
    // partial file.
    const std::string file = (dir / (std::string(c.name).substr(0, 3) + ".run")).string();
    server.clearLog();
    // More faults than the job may use, so that a fourth request would also fail and be counted.
    // What is left over is cleared at the end of each round.
    for (int i = 0; i < 50; ++i) server.addFault("/f/setup.run", c.fault);
    DownloadOptions o = fastOptions();
    o.lowSpeedTime = 1s;
    o.maxReconnects = 2;
    auto r = runDownload(url(), file, o);
    ASSERT_TRUE(r.ended);
    size_t ranged = 0;
    for (const auto& rec : server.log()) ranged += rec.ranged;
    EXPECT_EQ(ranged, 3u) << "the first request and two more";
    EXPECT_TRUE(contains(finalText(r), "The server of " + url() + " " + c.said)) << finalText(r);
    // A reply without bytes means that nothing was written, which must not be reported as a disk
    // that refuses to write.
    EXPECT_FALSE(contains(finalText(r), "cannot be written")) << finalText(r);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(DataPathFor(file))) << "a resume is still possible";
    server.clearFaults();
  }
  // Empty replies below the bound: the download goes on and completes.
  for (int i = 0; i < 2; ++i) server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, 0, true});
  DownloadOptions o = fastOptions();
  // Two empty replies use up both reconnects, and the third request, still within the bound,
  // brings the file. One reconnect fewer would end the download in failure.
  o.maxReconnects = 2;
  auto r = runDownload(url(), target, o);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(finalText(r), "");
  EXPECT_TRUE(finalMatches());
}

TEST_F(DownloadTest, EachByteCrossesTheLinkOnce) {
  serve(3 * 1024 * 1024 + 7);
  ASSERT_TRUE(runDownload(url(), target).ended);
  ASSERT_TRUE(fs::exists(target));
  // Two requests, one body: the HEAD carries none, so the 3145735 bytes must all come from the
  // single ranged GET.
  EXPECT_EQ(server.totalBodyBytes(), data->size());
  auto log = server.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[1].status, 206);
  // The run to a second name shows that a success carries an empty text, the counterpart of the
  // failure texts checked elsewhere.
  EXPECT_EQ(finalText(runDownload(url(), (dir / "again.run").string())), "");
}

TEST_F(DownloadTest, ClaimsAboveTheCapOrTheFreeSpaceReserveNothing) {
  struct statvfs vfs;
  ASSERT_EQ(statvfs(dir.c_str(), &vfs), 0);
  // Takes the free space as an ordinary user sees it, f_bavail blocks of f_frsize bytes. Widening
  // before the multiplication keeps a large disk from overflowing a narrower type.
  const uint64_t freeBytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  struct Case {
    const char* name;
    uint64_t claim;
    uint64_t cap;
    const char* says;
  } cases[] = {
      {"5 GB claim, default cap", 5000000000ull, kMaxInstallerBytes, "are refused"},
      {"one byte above the cap", kMaxInstallerBytes + 1, kMaxInstallerBytes, "are refused"},
      {"more than the folder's free space", freeBytes + (1ull << 30), UINT64_MAX, "free; the file needs"},
      {"free space but not the margin", freeBytes - (1ull << 20), UINT64_MAX, "to spare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSectionFile file;
    file.SetLimits(c.cap, 64ull << 20);
    RemoteFileInfo info{kModified, c.claim, true};
    // Open gets the claim directly, without a server, so that sizes can be tried which no test
    // could really send.
    EXPECT_FALSE(file.Open(target, info, 1, true));
    EXPECT_TRUE(contains(file.LastError(), c.says)) << file.LastError();
    EXPECT_TRUE(contains(file.LastError(), std::to_string(c.claim) + " bytes")) << file.LastError();
    struct stat st {};
    // Looks at allocated blocks and not at the length, since a sparse file can be long without
    // using the disk. A data file that was not created at all is fine too.
    if (::stat(DataPathFor(target).c_str(), &st) == 0) EXPECT_EQ(st.st_blocks, 0) << "no blocks reserved";
    // Removes whatever the refused Open left, so that the next case does not start from an
    // existing partial file.
    CSectionFile::RemovePartial(target);
  }
  // The folder is named where the disk is the reason.
  CSectionFile file;
  file.SetLimits(UINT64_MAX, 64ull << 20);
  EXPECT_FALSE(file.Open(target, RemoteFileInfo{kModified, freeBytes + (1ull << 30), true}, 1, true));
  EXPECT_TRUE(contains(file.LastError(), dir.string())) << file.LastError();
}

TEST_F(DownloadTest, ARefusedClaimRemovesThePartialFilesItCannotResume) {
  serve(512 * 1024);
  // A partial download of the file as it was.
  server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, 100000, true});
  // The retry after the drop gets a wrong range, which ends the run with 100000 bytes kept.
  // Without this second fault the job would reconnect and finish the file.
  server.addFault("/f/setup.run", HttpFault{HttpFault::WrongContentRange, 0, true});
  runDownload(url(), target);
  server.clearFaults();
  ASSERT_TRUE(fs::exists(DataPathFor(target)));
  // The server now claims more than the cap allows.
  DownloadOptions o = fastOptions();
  // The server's file is unchanged at 524288 bytes; only the cap falls, to 262144. The partial
  // data could be continued under the old cap but not under this one, so it is removed and does
  // not linger on disk.
  o.maxFileBytes = 256 * 1024;
  auto r = runDownload(url(), target, o);
  ASSERT_TRUE(r.ended);
  EXPECT_TRUE(contains(finalText(r), "524288 bytes")) << finalText(r);
  EXPECT_TRUE(contains(finalText(r), "262144 bytes")) << finalText(r);
  EXPECT_FALSE(fs::exists(DataPathFor(target)));
  EXPECT_FALSE(fs::exists(IndexPathFor(target)));
}

TEST_F(DownloadTest, AnotherVersionsPartialFilesGoWhenTheFolderIsTheProducts) {
  serve(256 * 1024);
  const std::string older = (dir / "setup-1.9.run").string();
  // Any text will do: neither file is a valid download, so they are recognised by being a pair and
  // not by what they hold.
  std::ofstream(DataPathFor(older)) << "half of the older installer";
  std::ofstream(IndexPathFor(older)) << "its index";
  const fs::path unrelated = dir / "notes.tmp";  // no index beside it: not a download
  std::ofstream(unrelated) << "keep";
  auto log = std::make_shared<MessageLog>();
  auto* job = new CProductDownloadThreadJob(log, fastOptions());
  job->SetUrl(url());
  job->SetTargetPath(target);
  // Clears the partial files of other targets in the same folder. It is meant for a folder that
  // belongs to the product alone, so a caller has to ask for it.
  job->SetRemoveOtherPartials(true);
  ASSERT_EQ(job->Start(), 1);
  ASSERT_TRUE(job->Wait(60s));
  // Released only after Wait has reported the end, and the files are checked after that, when the
  // job no longer touches them.
  job->Release();
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(DataPathFor(older)));
  EXPECT_FALSE(fs::exists(IndexPathFor(older)));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(IndexPathFor(target))) << "the finished download keeps its index";
}

// An https server (python3's ssl module) that redirects: to the plain http
// fixture, or to another path of its own.
class RedirectingHttps {
public:
  // Starts python3 as a child and takes the port from the first line it prints, which it does only
  // after it listens and TLS is set up. The script gets the PEM file as its first argument and the
  // plain http address as its second.
  RedirectingHttps(const std::string& keyAndCert, const std::string& httpTarget) {
    const char* script =
        "import ssl, sys, http.server\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "    def answer(self, body):\n"
        "        if self.path == '/ok':\n"
        "            self.send_response(200); self.send_header('Content-Length', '5')\n"
        "            self.send_header('Last-Modified', 'Wed, 21 Oct 2026 07:28:00 GMT'); self.end_headers()\n"
        "            if body: self.wfile.write(b'hello')\n"
        "            return\n"
        "        port = self.server.server_address[1]\n"
        "        to = sys.argv[2] if self.path == '/to-http' else 'https://127.0.0.1:%d/ok' % port\n"
        "        self.send_response(302); self.send_header('Location', to)\n"
        "        self.send_header('Content-Length', '0'); self.end_headers()\n"
        "    def do_GET(self): self.answer(True)\n"
        "    def do_HEAD(self): self.answer(False)\n"
        "    def log_message(self, *a): pass\n"
        "srv = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
        "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[1])\n"
        "srv.socket = ctx.wrap_socket(srv.socket, server_side=True)\n"
        "print(srv.server_address[1], flush=True)\n"
        "srv.serve_forever()\n";
    int out[2];
    // Both ends close by themselves when a program is started. The copy that dup2 makes as
    // descriptor 1 does not take over that flag, so the script can still print to the pipe.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      execl("/usr/bin/python3", "python3", "-c", script, keyAndCert.c_str(), httpTarget.c_str(), nullptr);
      // Only a failed execl gets here. _exit skips the exit handlers and buffers inherited from
      // the test program, and the closed pipe tells the parent that no port will come.
      _exit(127);
    }
    ::close(out[1]);
    // The whole line: an unbuffered python3 (PYTHONUNBUFFERED) writes the
    // number and its newline apart, and a pipe closed in between would
    // kill the server on its newline.
    std::string line;
    char c = 0;
    // A port has at most 5 digits, so 16 characters are plenty, and the limit ends the loop even
    // if something else is printed without a newline.
    while (line.size() < 16) {
      ssize_t n = ::read(out[0], &c, 1);
      // A signal may interrupt the read before any byte has come. That is no end of input, so the
      // read is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      line.push_back(c);
    }
    ::close(out[0]);
    // If the child ended without printing, no digits were collected and the port stays 0, which
    // up() reports as not running.
    port_ = std::atoi(line.c_str());
  }
  ~RedirectingHttps() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waits for the child to end, so that no server process outlives the test and no zombie is
      // left.
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  bool up() const { return port_ > 0; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(DownloadTest, AnHttpsDownloadNeverFollowsARedirectOffTls) {
  serve(4096);
  const auto& pki = TestPki::get();
  // Hands over the address of a file that the plain server does have, so following the redirect
  // would work if the client allowed it.
  RedirectingHttps tls(pki.serverPem, url());
  ASSERT_TRUE(tls.up());
  DownloadOptions o = fastOptions();
  o.caFile = pki.caFile;
  // From here on, an entry in the plain server's log can only come from a client that left https.
  server.clearLog();
  RemoteFileInfo info;
  auto toHttp = CreateHttpDownloader(tls.url("/to-http"), o);
  EXPECT_FALSE(toHttp->QueryInfo(info));
  EXPECT_EQ(toHttp->LastError(), DownloadError::InsecureRedirect) << toHttp->LastErrorText();
  // Opening a range sends a request of its own and meets the redirect again, so the refusal is
  // checked on this path too.
  EXPECT_FALSE(toHttp->OpenRange(0, 4096, 4096));
  EXPECT_EQ(toHttp->LastError(), DownloadError::InsecureRedirect) << toHttp->LastErrorText();
  EXPECT_TRUE(server.log().empty()) << "nothing went out in clear";

  // The counterpart: a redirect from https to https is followed, both by the size query and by the
  // range.
  auto toHttps = CreateHttpDownloader(tls.url("/to-https"), o);
  ASSERT_TRUE(toHttps->QueryInfo(info));
  EXPECT_EQ(info.size, 5u);
  ASSERT_TRUE(toHttps->OpenRange(0, 5, 5));
  // Three bytes more than the expected 5, so that surplus data would show up in the comparison.
  char got[8] = {0};
  size_t n = 0, r;
  while ((r = toHttps->Read(got + n, sizeof got - n)) > 0) n += r;
  EXPECT_EQ(std::string(got, n), "hello");
}

}  // namespace
