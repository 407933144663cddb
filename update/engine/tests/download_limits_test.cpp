// The downloader against servers that misbehave on purpose: one that
// trickles, one that drops every link, one that claims more than any
// installer or than the disk holds, an https server that redirects to plain
// http; and the clean-up of partial files that cannot be resumed.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "download_test_support.h"
#include "soapfixtures/soap_fixtures.h"

using namespace velmora::update;
using namespace velmora::update::test;
using velmora::testing::HttpFault;
using velmora::testing::HttpFixture;
using velmora::testing::HttpResource;
using velmora::testing::MakeTestData;
using velmora::testing::TestPki;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The Last-Modified value that serve() sends unless a test names another one. It is the same in
// each run of a test, so a second run sees the same file and can take up the partial files of the
// first.
const std::string kStamp = "Wed, 21 Oct 2026 07:28:00 GMT";

// Gives the text in the payload of the last message. The pointer form of any_cast yields null
// rather than throwing when the payload is of another type, such as the RemoteFileInfo of a size
// message, so a failing test prints a placeholder instead of ending in an exception.
std::string finalText(const DownloadResult& r) {
  if (r.messages.empty()) return "(no message)";
  const auto* text = std::any_cast<std::string>(&r.messages.back().payload);
  return text ? *text : "(no text)";
}

bool says(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Gives each test a server of its own and an empty folder of its own. Partial files and the
// server's log therefore carry over between the runs inside one test, but not from one test to
// another.
class DownloadLimits : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Process id and test name together keep test programs that run at the same time apart. What
    // an earlier process with the same id may have left is removed before the folder is made.
    dir = fs::temp_directory_path() / ("dll-" + std::to_string(getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = (dir / "setup.run").string();
  }
  void TearDown() override {
    server.stop();
    fs::remove_all(dir);
  }
  // Sets what the one test address answers and keeps the same bytes in data for comparison.
  // Passing nullopt for the date leaves the resource without one.
  void serve(size_t size, std::optional<std::string> modified = kStamp) {
    data = MakeTestData(size);
    server.setResource("/f/setup.run", HttpResource{data, modified});
  }
  std::string url() const { return server.url("/f/setup.run"); }

  HttpFixture server;
  std::shared_ptr<const std::vector<uint8_t>> data;
  fs::path dir;
  std::string target;
};

// A loopback peer that sends the status line and headers one byte at a
// time, 200 ms apart: each byte well inside every stall time-out.
class TricklingHead {
public:
  TricklingHead() {
    // Close-on-exec keeps this socket out of programs the test process starts, which would
    // otherwise hold the port open after the peer is gone.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the kernel picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // is done: it waits in the backlog until accept takes it.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        const std::string head = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(4000, 'p') + "\r\n\r\n";
        // The head has 17 + 11 + 4000 + 4 = 4032 bytes, which at 200 ms each take about 806 s. A
        // limit on silence alone would not end this link; only a limit on the whole request does.
        for (char ch : head) {
          // MSG_NOSIGNAL turns a link the client has closed into a failed send. Without it SIGPIPE
          // would end the whole test program.
          if (stop_ || ::send(c, &ch, 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(200ms);
        }
        ::close(c);
      }
    });
  }
  // The order matters: the flag is set first, so that the thread finds it when shutdown wakes it
  // from accept. The descriptor is closed only after the join, or its number could be given to
  // another file while the thread still uses it. A thread in the middle of a head leaves after at
  // most one 200 ms pause.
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
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The deadline of 2 s covers the query as a whole, however steadily bytes arrive. The bound of 25
// s is wide so that a slow machine does not fail the test.
TEST_F(DownloadLimits, TheSizeQueryEndsAtItsDeadline) {
  TricklingHead peer;
  DownloadOptions o = fastOptions();
  o.queryDeadline = 2s;
  auto http = CreateHttpDownloader(peer.url(), o);
  RemoteFileInfo info;
  const auto t0 = Clock::now();
  EXPECT_FALSE(http->QueryInfo(info));
  // Only a hang is caught: the head alone would take over 13 minutes.
  EXPECT_LT(Clock::now() - t0, 25s);
  EXPECT_EQ(http->LastError(), DownloadError::Deadline);
  EXPECT_TRUE(says(http->LastErrorText(), peer.url())) << http->LastErrorText();
}

TEST_F(DownloadLimits, ADownloadEndsAtItsDeadlineAndKeepsWhatCame) {
  serve(2 * 1024 * 1024);
  // 2 MiB at 40 KiB a second take 51.2 s, so the deadline of 2 s falls while bytes are still
  // arriving and some are already on disk.
  server.setRateLimit(40 * 1024);  // some 50 s for the whole file
  DownloadOptions o = fastOptions();
  o.downloadDeadline = 2s;
  const auto t0 = Clock::now();
  auto r = runDownload(url(), target, o);
  ASSERT_TRUE(r.ended);
  EXPECT_LT(Clock::now() - t0, 25s);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(says(finalText(r), "within the time allowed")) << finalText(r);
  // The same file can still be resumed: its bytes so far stay.
  EXPECT_TRUE(fs::exists(DataPathFor(target)));
  EXPECT_TRUE(fs::exists(IndexPathFor(target)));
}

TEST_F(DownloadLimits, AServerThatDropsEveryLinkIsAskedABoundedNumberOfTimes) {
  serve(1024 * 1024);
  // Far more faults than requests expected: if the bound on reconnects did not hold, the further
  // requests would stall as well and show up in the count below.
  for (int i = 0; i < 50; ++i) server.addFault("/f/setup.run", HttpFault{HttpFault::Stall, 10, true});
  DownloadOptions o = fastOptions();
  // Each stalled link is given up after 1 s of silence. With two reconnects allowed, the job makes
  // 1 + 2 = 3 range requests and then ends.
  o.lowSpeedTime = 1s;
  o.maxReconnects = 2;
  auto r = runDownload(url(), target, o);
  ASSERT_TRUE(r.ended);
  size_t ranged = 0;
  for (const auto& rec : server.log()) ranged += rec.ranged;
  EXPECT_EQ(ranged, 3u) << "the first request and two more";
  EXPECT_TRUE(says(finalText(r), "ended the link 3 times in a row")) << finalText(r);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(DataPathFor(target))) << "a resume is still possible";
}

TEST_F(DownloadLimits, EachByteCrossesTheLinkOnce) {
  serve(3 * 1024 * 1024 + 7);
  ASSERT_TRUE(runDownload(url(), target).ended);
  ASSERT_TRUE(fs::exists(target));
  // The total covers both requests. The HEAD brings no body, so the ranged GET must account for
  // all 3145735 bytes, with nothing fetched twice. The GET is answered 206 because even a download
  // from the first byte asks for a range.
  EXPECT_EQ(server.totalBodyBytes(), data->size());
  auto log = server.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[1].status, 206);
  EXPECT_EQ(finalText(runDownload(url(), (dir / "again.run").string())), "");
}

TEST_F(DownloadLimits, ClaimsAboveTheCapOrTheFreeSpaceReserveNothing) {
  struct statvfs vfs;
  ASSERT_EQ(statvfs(dir.c_str(), &vfs), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes before
  // the multiplication so that the product is worked out in 64 bits.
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
    RemoteFileInfo info{kStamp, c.claim, true};
    EXPECT_FALSE(file.Open(target, info, 1, true));
    EXPECT_TRUE(says(file.LastError(), c.says)) << file.LastError();
    EXPECT_TRUE(says(file.LastError(), std::to_string(c.claim) + " bytes")) << file.LastError();
    struct stat st {};
    // A file can have a length and yet own no blocks, so st_blocks is checked and not st_size. A
    // data file may exist after the refusal, but it must not take up disk space.
    if (::stat(DataPathFor(target).c_str(), &st) == 0) EXPECT_EQ(st.st_blocks, 0) << "no blocks reserved";
    CSectionFile::RemovePartial(target);
  }
  // The folder is named where the disk is the reason.
  CSectionFile file;
  file.SetLimits(UINT64_MAX, 64ull << 20);
  EXPECT_FALSE(file.Open(target, RemoteFileInfo{kStamp, freeBytes + (1ull << 30), true}, 1, true));
  EXPECT_TRUE(says(file.LastError(), dir.string())) << file.LastError();
}

TEST_F(DownloadLimits, ARefusedClaimRemovesThePartialFilesItCannotResume) {
  serve(512 * 1024);
  // A partial download of the file as it was.
  server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, 100000, true});
  // Faults are used up in the order they are queued. The first link drops after 100000 bytes, and
  // the retry gets a wrong range, which ends the run and leaves the partial files behind.
  server.addFault("/f/setup.run", HttpFault{HttpFault::WrongContentRange, 0, true});
  runDownload(url(), target);
  server.clearFaults();
  ASSERT_TRUE(fs::exists(DataPathFor(target)));
  // The server now claims more than the cap allows.
  DownloadOptions o = fastOptions();
  // The cap of 262144 bytes is half of the 524288 the server names. The final text must hold both
  // numbers, so that a reader can see what was claimed and what is allowed.
  o.maxFileBytes = 256 * 1024;
  auto r = runDownload(url(), target, o);
  ASSERT_TRUE(r.ended);
  EXPECT_TRUE(says(finalText(r), "524288 bytes")) << finalText(r);
  EXPECT_TRUE(says(finalText(r), "262144 bytes")) << finalText(r);
  EXPECT_FALSE(fs::exists(DataPathFor(target)));
  EXPECT_FALSE(fs::exists(IndexPathFor(target)));
}

TEST_F(DownloadLimits, AnotherVersionsPartialFilesGoWhenTheFolderIsTheProducts) {
  serve(256 * 1024);
  const std::string older = (dir / "setup-1.9.run").string();
  // A data file with an index beside it is what marks a download. The contents are plain text
  // here, so the clean-up has to go by the names and not by a readable index.
  std::ofstream(DataPathFor(older)) << "half of the older installer";
  std::ofstream(IndexPathFor(older)) << "its index";
  const fs::path unrelated = dir / "notes.tmp";  // no index beside it: not a download
  std::ofstream(unrelated) << "keep";
  auto log = std::make_shared<MessageLog>();
  auto* job = new CProductDownloadThreadJob(log, fastOptions());
  job->SetUrl(url());
  job->SetTargetPath(target);
  job->SetRemoveOtherPartials(true);
  ASSERT_EQ(job->Start(), 1);
  ASSERT_TRUE(job->Wait(60s));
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
  // Starts the server as a child process and waits until it has printed its port. With -c the
  // script's own arguments begin at sys.argv[1]: the PEM file, then the address to which /to-http
  // redirects. The port is printed after the TLS set-up, so by then the server is listening.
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
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      execl("/usr/bin/python3", "python3", "-c", script, keyAndCert.c_str(), httpTarget.c_str(), nullptr);
      // Reached only if execl fails. _exit leaves at once, without running the exit handlers or
      // flushing the buffers the child copied from the test program.
      _exit(127);
    }
    ::close(out[1]);
    char buf[32] = {0};
    ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    // Port 0 stands for a server that did not come up: python3 ended without printing, and the
    // read met the end of the pipe. up() tells the test.
    if (n > 0) port_ = std::atoi(buf);
  }
  ~RedirectingHttps() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Collects the ended child, which would otherwise remain as a zombie until the test program
      // ends.
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  bool up() const { return port_ > 0; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(DownloadLimits, AnHttpsDownloadNeverFollowsARedirectOffTls) {
  serve(4096);
  const auto& pki = TestPki::get();
  // The redirect leads to a file the plain server really has. A client that followed it would
  // succeed and leave an entry in that server's log, so the refusal cannot come from a dead
  // address.
  RedirectingHttps tls(pki.serverPem, url());
  ASSERT_TRUE(tls.up());
  DownloadOptions o = fastOptions();
  o.caFile = pki.caFile;
  server.clearLog();
  RemoteFileInfo info;
  auto toHttp = CreateHttpDownloader(tls.url("/to-http"), o);
  EXPECT_FALSE(toHttp->QueryInfo(info));
  EXPECT_EQ(toHttp->LastError(), DownloadError::InsecureRedirect) << toHttp->LastErrorText();
  // The range request meets the redirect by itself and must refuse it too; the check made for the
  // size query does not stand in for it.
  EXPECT_FALSE(toHttp->OpenRange(0, 4096, 4096));
  EXPECT_EQ(toHttp->LastError(), DownloadError::InsecureRedirect) << toHttp->LastErrorText();
  EXPECT_TRUE(server.log().empty()) << "nothing went out in clear";

  // Redirects as such still work: this one stays on https, and both the size query and the range
  // follow it.
  auto toHttps = CreateHttpDownloader(tls.url("/to-https"), o);
  ASSERT_TRUE(toHttps->QueryInfo(info));
  EXPECT_EQ(info.size, 5u);
  ASSERT_TRUE(toHttps->OpenRange(0, 5, 5));
  char got[8] = {0};
  size_t n = 0, r;
  while ((r = toHttps->Read(got + n, sizeof got - n)) > 0) n += r;
  EXPECT_EQ(std::string(got, n), "hello");
}

}  // namespace
