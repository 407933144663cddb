// config.ini read and written back as the host's table says, the language
// file's name, and the communication dumps of a run.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostui/host_settings.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;
using namespace hostui;
namespace ini = velmora::ini;

namespace {

// Gives each test its own folder under the system's temporary folder. The process id and the test
// name in the folder name keep parallel runs apart. config_ is only a path: no file exists there
// until a test or the code under test writes one.
class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hostui_startup_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder of the same name, so it is cleared
    // first. Tests that expect a file to be absent depend on this.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_ = dir_ / "config.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Reads in binary mode so that line endings compare byte for byte. A file that cannot be opened
  // gives an empty string.
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, config_;
};

TEST_F(StartupTest, MissingFileGivesDefaults) {
  // Nothing has written config_ yet, so every value below is a default. The second argument is the
  // base folder from which the default helpPath and caFile are built.
  HostSettings s = ReadHostSettings(config_, "/opt/vel");
  EXPECT_EQ(s.languageId, 0);
  EXPECT_EQ(s.maximum, 0);
  EXPECT_EQ(s.posX, 100);
  EXPECT_EQ(s.posY, 100);
  EXPECT_EQ(s.posWidth, 800);
  EXPECT_EQ(s.posHeight, 600);
  EXPECT_EQ(s.timeFormat, "HH:mm:ss");
  EXPECT_FALSE(s.dateFormat.empty());
  EXPECT_EQ(s.helpPath, "/opt/vel/guide/index.html");
  EXPECT_EQ(s.debug, 0);
  EXPECT_EQ(s.baudRate, 19200);
  EXPECT_EQ(s.autoBaudRate, 1);
  EXPECT_EQ(s.comPort, "COM1");
  EXPECT_EQ(s.tcpPort, 9800);
  EXPECT_EQ(s.clientAddress, "127.0.0.1");
  EXPECT_EQ(s.useUnitSv, 0);
  // Only the path part of the address is pinned, so the default host may change without breaking
  // this test.
  EXPECT_NE(s.serverUrl.find("/soap/soap.service.php"), std::string::npos);
  EXPECT_EQ(s.caFile, "/opt/vel/cert/cacert.pem");
  DxbHeader link = LinkFromSettings(s);
  EXPECT_EQ(link.transport, DXB_TRANSPORT_SERIAL);
  // The link's port number comes from the digits of the "COM1" text checked above.
  EXPECT_EQ(link.serialPort, 1);
  EXPECT_EQ(link.baudRate, 19200);
  EXPECT_FALSE(fs::exists(config_));  // reading never makes the file
}

TEST_F(StartupTest, ValuesAreReadWithTheirLimits) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. The lines end in CRLF, so the expected values also show that no
  // carriage return stays on a value.
  std::ofstream(config_) << "[language]\r\nlanguage_id=1\r\n[window_info]\r\nmaximum=1\r\npos_x=7\r\n"
                            "[format]\r\ndate=dd.MM.yyyy-and-a-very-long-tail-beyond-23\r\ntime=hh:mm\r\n"
                            "[system]\r\nhelppath=/usr/share/doc/vel2.pdf\r\n_DEBUG_=257\r\n"
                            "[com_config]\r\nbaudrate=38400\r\nauto_baudrate=0\r\ncom_port=COM9\r\n"
                            "tcp_port=9801\r\nclient_address=10.0.0.2:9800;10.0.0.3\r\nuse_unit_sv=1\r\n"
                            "[HJW]\r\nServerURL=http://127.0.0.1:1/soap/soap.service.php\r\nCAFile=/etc/ca.pem\r\n";
  HostSettings s = ReadHostSettings(config_, "/opt/vel");
  EXPECT_EQ(s.languageId, 1);
  EXPECT_EQ(s.maximum, 1);
  EXPECT_EQ(s.posX, 7);
  EXPECT_EQ(s.dateFormat, "dd.MM.yyyy-and-a-very-l");  // 23 characters
  EXPECT_EQ(s.timeFormat, "hh:mm");
  EXPECT_EQ(s.helpPath, "/usr/share/doc/vel2.pdf");
  // 257 is 0x101, and its low byte is 1.
  EXPECT_EQ(s.debug, 1);  // kept as one byte
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.autoBaudRate, 0);
  EXPECT_EQ(s.tcpPort, 9801);
  EXPECT_EQ(s.clientAddress, "10.0.0.2:9800;10.0.0.3");
  EXPECT_EQ(s.useUnitSv, 1);
  EXPECT_EQ(s.serverUrl, "http://127.0.0.1:1/soap/soap.service.php");
  EXPECT_EQ(s.caFile, "/etc/ca.pem");
  DxbHeader link = LinkFromSettings(s);
  EXPECT_EQ(link.serialPort, 9);
  EXPECT_EQ(link.baudRate, 38400);
}

TEST_F(StartupTest, WriteBackFollowsWindowStateAndLinkType) {
  // Only two fields are set here. The other values expected in the file, such as 19200 and
  // HH:mm:ss, come from the defaults of the settings or of the link.
  HostSettings s;
  s.dateFormat = "yyyy/MM/dd";
  s.clientAddress = "10.0.0.2:9800";
  DxbHeader serial = corehelp::dxbDefault();
  serial.transport = DXB_TRANSPORT_SERIAL;
  serial.serialPort = 4;
  // The two flags are minimised and maximised, in that order, followed by x, y, width and height.
  WindowPlacement normal{false, false, 10, 20, 1100, 800};
  WriteHostSettings(config_, s, serial, normal);
  EXPECT_EQ(ini::getString(config_, "window_info", "pos_x", ""), "10");
  EXPECT_EQ(ini::getString(config_, "window_info", "pos_y", ""), "20");
  EXPECT_EQ(ini::getString(config_, "window_info", "pos_width", ""), "1100");
  EXPECT_EQ(ini::getString(config_, "window_info", "pos_height", ""), "800");
  EXPECT_EQ(ini::getString(config_, "window_info", "maximum", ""), "0");
  // The port name is built from the link's serialPort, 4, and not from s.comPort, which this test
  // never sets.
  EXPECT_EQ(ini::getString(config_, "com_config", "com_port", ""), "COM4");
  EXPECT_EQ(ini::getString(config_, "com_config", "baudrate", ""), "19200");
  EXPECT_EQ(ini::getString(config_, "com_config", "auto_baudrate", ""), "1");
  EXPECT_EQ(ini::getString(config_, "com_config", "tcp_port", ""), "9800");
  EXPECT_EQ(ini::getString(config_, "com_config", "use_unit_sv", ""), "0");
  EXPECT_EQ(ini::getString(config_, "com_config", "client_address", ""), "10.0.0.2:9800");
  EXPECT_EQ(ini::getString(config_, "format", "date", ""), "yyyy/MM/dd");
  EXPECT_EQ(ini::getString(config_, "format", "time", ""), "HH:mm:ss");
  // Keys the table does not write back stay out.
  EXPECT_EQ(ini::getString(config_, "language", "language_id", "none"), "none");
  // The fallback "none" tells a key that is absent from one written with an empty value.
  EXPECT_EQ(ini::getString(config_, "system", "helppath", "none"), "none");

  // Maximised: only the mark, the old place stays.
  WriteHostSettings(config_, s, serial, {false, true, 0, 0, 5, 5});
  // The placement passed in was 5 by 5, so the width of 1100 below can only be left from the first
  // write.
  EXPECT_EQ(ini::getString(config_, "window_info", "maximum", ""), "1");
  EXPECT_EQ(ini::getString(config_, "window_info", "pos_width", ""), "1100");
  // Minimised: nothing of the window.
  WriteHostSettings(config_, s, serial, {true, false, 1, 1, 1, 1});
  // This 1 is left from the maximised write just before. A minimised window writes neither the
  // mark nor the place.
  EXPECT_EQ(ini::getString(config_, "window_info", "maximum", ""), "1");
  EXPECT_EQ(ini::getString(config_, "window_info", "pos_x", ""), "10");
  // A station link over TCP or a server link leaves com_port alone.
  for (uint8_t transport : {DXB_TRANSPORT_STATION, DXB_TRANSPORT_SERVER}) {
    DxbHeader tcp = corehelp::dxbDefault();
    tcp.transport = transport;
    // These calls pass the normal placement again, which sets maximum back to 0. The read-back at
    // the end of the test relies on that.
    WriteHostSettings(config_, s, tcp, normal);
    EXPECT_EQ(ini::getString(config_, "com_config", "com_port", ""), "COM4");
  }
  // Read back, the written values are what the next start sees.
  HostSettings back = ReadHostSettings(config_, "/opt");
  EXPECT_EQ(back.comPort, "COM4");
  EXPECT_EQ(back.posX, 10);
  EXPECT_EQ(back.maximum, 0);
}

TEST_F(StartupTest, LanguageFileNameLooksOnlyAtTheFileName) {
  EXPECT_EQ(LanguageFilePath("/opt/vel/bin/VEL2"), fs::path("/opt/vel/bin/VEL2_LANG.ini"));
  EXPECT_EQ(LanguageFilePath("/opt/vel/bin/VEL2.exe"), fs::path("/opt/vel/bin/VEL2_LANG.ini"));
  // The folder name holds a dot too. A search for the last dot in the whole path would cut this
  // one at "/opt/vel-2", so only the last path element may be searched.
  EXPECT_EQ(LanguageFilePath("/opt/vel-2.1/bin/VEL2"), fs::path("/opt/vel-2.1/bin/VEL2_LANG.ini"));
}

TEST_F(StartupTest, DumpFileStartsWithDateAndGathersDeviceDumps) {
  setenv("TZ", "UTC", 1);
  const fs::path dump = dir_ / "dump.txt";
  std::ofstream(dump) << "old run\n";
  ASSERT_TRUE(RecreateDumpFile(dump));
  std::string start = Read(dump);
  // Ten characters of date in the form yyyy/MM/dd and a newline make 11, which also proves that
  // the "old run" text is gone. The check is an ASSERT because the lines below index into the
  // string.
  ASSERT_EQ(start.size(), 11u) << start;
  EXPECT_EQ(start[4], '/');
  EXPECT_EQ(start[7], '/');
  EXPECT_EQ(start.back(), '\n');
  std::ofstream(dir_ / "COM7_dump.txt") << "[10:00:00.000] >> 7B 80 7D \r\n";
  std::ofstream(dir_ / "usb_dump.txt") << "usb bytes";
  std::ofstream(dir_ / "notes.txt") << "stays";
  EXPECT_EQ(GatherDeviceDumps(dir_), 2);
  // Each dump is added unchanged, with its own CRLF, and followed by one newline. COM7_dump.txt
  // comes before usb_dump.txt, and the date line stays in front.
  EXPECT_EQ(Read(dump), start + "[10:00:00.000] >> 7B 80 7D \r\n\nusb bytes\n");
  EXPECT_FALSE(fs::exists(dir_ / "COM7_dump.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "usb_dump.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
}

}  // namespace

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostui/about_dialog.h"

namespace {

fs::path Vel2Program() {
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  return fs::path(bin ? bin : ".") / "VEL2";
}

// Runs VEL2 with the given environment; its exit code and standard error.
int RunVel2(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string& err,
            const fs::path& errFile) {
  // The first argument is the program's own path. The list must be complete before pointers are
  // taken from it, since a growing vector may move its strings and leave those pointers dangling.
  std::vector<std::string> all = {Vel2Program().string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn wants pointers to non-const characters, so the constant list is copied and the
  // copy is kept alive until the call. The child gets these variables only and inherits none from
  // the test.
  std::vector<std::string> e = env;
  for (auto& v : e) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptor 2 is standard error. The child opens the file itself, emptied first, so text from
  // an earlier run cannot mix in.
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // When the program could not be started, err is left as the caller passed it.
  if (rc != 0) return -1;
  int status = 0;
  // The error file is read only after the child has ended, so its text is complete by then.
  waitpid(pid, &status, 0);
  std::ifstream in(errFile);
  std::stringstream ss;
  ss << in.rdbuf();
  err = ss.str();
  // A child ended by a signal has no exit code and is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StartupTest, ProgramWithoutDisplaySaysSoAndFails) {
  // A missing program would also give a non-zero result, so its presence is settled first.
  ASSERT_TRUE(fs::exists(Vel2Program()));
  std::string err;
  // No display variable is passed on, so the program finds no display even when the tests run on a
  // desktop. The data folder is the test's own, where the checks below look for leftovers.
  int rc = RunVel2({}, {"PATH=/usr/bin:/bin", "VELMORA_DATA_DIR=" + dir_.string()}, err, dir_ / "err.txt");
  EXPECT_NE(rc, 0);
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  // Exactly one newline means the message is a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // Nothing of a run was started: no dump file, no settings.
  EXPECT_FALSE(fs::exists(dir_ / "dump.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
  EXPECT_FALSE(fs::exists(velmora::makerDataFolder(dir_)));
}

TEST_F(StartupTest, FileVersionMarkerOfOurProgram) {
  // The search gives 0 only when the first character is a digit. An empty version or "?" gives
  // npos and fails.
  EXPECT_EQ(FileVersionOf(Vel2Program()).substr(0, 1).find_first_of("0123456789"), 0u);
  std::ofstream(dir_ / "plain.so") << "no marker in here";
  EXPECT_EQ(FileVersionOf(dir_ / "plain.so"), "?");
  EXPECT_EQ(FileVersionOf(dir_ / "missing.so"), "?");
  // A marker across the reader's block boundary is still found.
  std::string big(1 << 20, 'x');
  // The first 8 bytes of the marker fill the end of the 1 MiB block, from offset 1048568, and the
  // rest begins the next one. The zero byte after 3.4.5 ends the version, so "tail" must not show
  // up in it.
  big.replace((1 << 20) - 8, 8, "VelmoraF");
  std::ofstream(dir_ / "edge.so", std::ios::binary) << big << "ileVersion:3.4.5" << '\0' << "tail";
  EXPECT_EQ(FileVersionOf(dir_ / "edge.so"), "3.4.5");
}

}  // namespace
