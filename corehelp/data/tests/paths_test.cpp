/*
 * Checks the exported text and path helpers: number recognition, hex parsing, the shared data
 * folders and the module folder. The folder tests point VELMORA_DATA_DIR below a fresh temporary
 * folder before they ask for a path and unset it at the end, because the environment belongs to
 * the whole process and would leak into later tests. Paths come back as UTF-16 and pass through
 * utf8 so that they can be compared and printed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corehelp/paths.h"
#include "corehelp/shared_files.h"
#include "platform/text.h"
#include "test_util.h"

namespace {

std::string utf8(const char16_t* s) { return velmora::utf16ToUtf8(s); }

// Spaces around the number are skipped, a tab is not, and an exponent is refused. Whatever counts
// as an integer here counts as a float too, so "+7" gives 1 and 1 while "5." gives 0 and 1.
TEST(IsStr, IntegersAndFloats) {
  struct Case {
    const char16_t* text;
    int isInt, isFloat;
  } cases[] = {
      {u"  -12  ", 1, 1}, {u"+7", 1, 1},    {u"0", 1, 1},     {u"- 12", 0, 0},  {u"12-", 0, 0},
      {u"1 2", 0, 0},     {u"-", 0, 0},     {u"", 0, 0},      {u"   ", 0, 0},   {u"-.5", 0, 1},
      {u"5.", 0, 1},      {u"1.2.3", 0, 0}, {u".", 0, 0},     {u"1e5", 0, 0},   {u"\t1", 0, 0},
      {u"1-2", 0, 0},     {u"--1", 0, 0},   {u" 3.25 ", 0, 1}, {u"+-1", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStrInt(c.text), c.isInt) << utf8(c.text);
    EXPECT_EQ(IsStrFloat(c.text), c.isFloat) << utf8(c.text);
  }
  EXPECT_EQ(IsStrInt(nullptr), 0);
  EXPECT_EQ(IsStrFloat(nullptr), 0);
}

// One separator character stands between pairs, a space or a dash. The result pointer is not freed
// here; it points into a buffer the parser keeps.
TEST(HexStrToData, Groups) {
  uint8_t* data = nullptr;
  int len = -1;
  ASSERT_EQ(HexStrToData("0A 1b FF", &data, &len), 1);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(data[0], 0x0A);
  EXPECT_EQ(data[1], 0x1B);
  EXPECT_EQ(data[2], 0xFF);
  ASSERT_EQ(HexStrToData("0A-1b-FF", &data, &len), 1);
  EXPECT_EQ(data[1], 0x1B);
  // Null text is a success with no data, unlike the empty string below, which is an error.
  ASSERT_EQ(HexStrToData(nullptr, &data, &len), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0);
  for (const char* bad : {"", "0A 1", "0A 1G", "ZZ", "0x", "0A  1B"}) {
    // Set anew for each text to show that a failed parse leaves the caller's length alone.
    len = -1;
    EXPECT_EQ(HexStrToData(bad, &data, &len), 0) << bad;
    EXPECT_EQ(len, -1) << bad;
  }
}

TEST(HexStrToData, SizeLimits) {
  std::string full;
  // 1024 pairs and the 1023 spaces between them give 2048 + 1023 = 3071 characters, the longest
  // text accepted. One more pair, or just a trailing space, is refused.
  for (int i = 0; i < 1024; ++i) full += (i ? " " : "") + std::string("5a");
  ASSERT_EQ(full.size(), 3071u);
  uint8_t* data = nullptr;
  int len = 0;
  ASSERT_EQ(HexStrToData(full.c_str(), &data, &len), 1);
  EXPECT_EQ(len, 1024);
  EXPECT_EQ(data[1023], 0x5A);
  EXPECT_EQ(HexStrToData((full + " 5a").c_str(), &data, &len), 0);
  EXPECT_EQ(HexStrToData((full + " ").c_str(), &data, &len), 0);
}

// The pointer taken here must still show 11 22 after four other threads have each parsed EE FF a
// thousand times. With one buffer for the process it would show their bytes.
TEST(HexStrToData, ThreadsDoNotShareTheBuffer) {
  uint8_t* mine = nullptr;
  int len = 0;
  ASSERT_EQ(HexStrToData("11 22", &mine, &len), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        uint8_t* d = nullptr;
        int n = 0;
        HexStrToData("EE FF", &d, &n);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mine[0], 0x11);
  EXPECT_EQ(mine[1], 0x22);
}

TEST(Paths, CommonFolders) {
  testutil::TempDir dir;
  setenv("VELMORA_DATA_DIR", (dir.path / "data").c_str(), 1);
  char16_t buf[600];
  ASSERT_EQ(GetCommonDataPath(buf, 600), 1);
  const std::string common = utf8(buf);
  EXPECT_EQ(common, (dir.path / "data" / "Norvale Ltd Inc.").string());
  ASSERT_EQ(GetCommonVEL2DataPath(buf, 600), 1);
  const std::string suite = utf8(buf);
  EXPECT_EQ(suite, common + "/Velmora Studio II/");
  // The test never creates this folder, so its presence shows that asking for the path makes it.
  EXPECT_TRUE(std::filesystem::is_directory(suite));
  // too small for text and terminator
  EXPECT_EQ(GetCommonDataPath(buf, static_cast<int>(common.size())), 0);
  // Sizes count UTF-16 units including the terminator. The byte length of the UTF-8 text serves as
  // the unit count, which holds while the temporary path is plain ASCII.
  EXPECT_EQ(GetCommonDataPath(buf, static_cast<int>(common.size() + 1)), 1);
  EXPECT_EQ(GetCommonDataPath(nullptr, 600), 0);
  EXPECT_EQ(GetCommonVEL2DataPath(buf, 0), 0);
  unsetenv("VELMORA_DATA_DIR");
}

// Each shared file where its reader looks for it: a module, the update
// program or the fleet server spells these paths out from the two folder
// functions, as this table does.
TEST(Paths, SharedFilesLieInTheFoldersTheirReadersAsk) {
  testutil::TempDir dir;
  setenv("VELMORA_DATA_DIR", (dir.path / "data").c_str(), 1);
  char16_t buf[600];
  ASSERT_EQ(GetCommonVEL2DataPath(buf, 600), 1);
  const std::string suite = utf8(buf);
  ASSERT_EQ(GetCommonDataPath(buf, 600), 1);
  const std::string maker = utf8(buf);
  // The functions are kept as pointers so that the same table can be run again below, when no
  // folder can be made.
  const struct {
    std::filesystem::path (*locate)();
    std::string expected;
  } cases[] = {
      {corehelp::HostSettingsFile, suite + "config.ini"},
      {corehelp::DumpFile, suite + "dump.txt"},
      {corehelp::PasswordFile, suite + "VEL2.bin"},
      {corehelp::LocalDatabaseFile, suite + "VEL2.data"},
      {corehelp::FleetSettingsFile, maker + "/Velmora Watch/VelmoraWatch.dat"},
      {corehelp::ProxySettingsFile, maker + "/Shared Data/common.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.locate().string(), c.expected);
  EXPECT_EQ(corehelp::DeviceDumpFile("COM7").string(), suite + "COM7_dump.txt");
  // A device's display name cannot lead its dump out of the folder.
  const std::filesystem::path odd = corehelp::DeviceDumpFile("../../x/y");
  // parent_path drops the final slash that the suite folder carries, so it is put back before
  // comparing.
  EXPECT_EQ(odd.parent_path().string() + "/", suite);
  EXPECT_TRUE(corehelp::IsDeviceDumpFileName(odd.filename().string()));
  EXPECT_FALSE(corehelp::IsDeviceDumpFileName("dump.txt"));
  // The suffix alone is not enough: a device part must stand before it.
  EXPECT_FALSE(corehelp::IsDeviceDumpFileName("_dump.txt"));

  // No folder to be had (the data folder would lie below a plain file):
  // no path at all rather than one relative to the working folder.
  std::ofstream(dir.path / "plain") << "x";
  // A folder cannot be made below a regular file, whatever rights the test runs with.
  setenv("VELMORA_DATA_DIR", (dir.path / "plain" / "data").c_str(), 1);
  for (const auto& c : cases) EXPECT_TRUE(c.locate().empty()) << c.expected;
  EXPECT_TRUE(corehelp::DeviceDumpFile("COM7").empty());
  unsetenv("VELMORA_DATA_DIR");
}

TEST(Paths, ModulePath) {
  char16_t buf[VEL_MODULE_PATH_UNITS];
  // A null address asks for the folder of the running program, which is checked against the
  // resolved /proc/self/exe link.
  GetModulePath(buf, nullptr);
  const std::string program = utf8(buf);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  EXPECT_EQ(std::filesystem::path(program).parent_path(), std::filesystem::canonical("/proc/self/exe").parent_path());
  // an address inside corehelp names corehelp's folder
  GetModulePath(buf, reinterpret_cast<const void*>(&IsStrInt));
  const std::string lib = utf8(buf);
  ASSERT_FALSE(lib.empty());
  EXPECT_TRUE(std::filesystem::exists(lib + "libcorehelp.so")) << lib;
  // A null buffer has to be tolerated; getting past this call is the whole check.
  GetModulePath(nullptr, nullptr);
}

TEST(Paths, HelperAppRunsWithoutALanguageLibrary) {
  EXPECT_EQ(theHelperApp().resourceModule(), nullptr);
}

}  // namespace
