/*
 * Follows the way from a packaged software name to an update verdict: the name is read from the
 * package's XML, parsed into numbers and compared with what an update service offers. Parsing and
 * comparing are checked with tables, the package reading with stub readers, and the service call
 * against a loopback server that is given its answers in advance. The last test reads the package
 * made by the build and is skipped when there is none.
 */
#include <gtest/gtest.h>

#include "hostcore/version_check.h"
#include "platform/text.h"
#include "soapfixtures/soap_fixtures.h"

using namespace hostcore;

TEST(VersionCheck, CompareTable) {
  // The first field that differs decides, from major down: 1.9.9 is not newer than 2.1.3, although
  // its minor and revision are higher.
  struct Case {
    SoftwareVersion own;
    int major, minor, revision;
    int expected;
  } cases[] = {
      {{2, 1, 3, 900}, 2, 1, 3, kVersionCurrent},  // same version, build ignored
      {{2, 1, 3, 900}, 2, 2, 0, kNewerVersion},
      {{2, 1, 3, 0}, 2, 1, 4, kNewerVersion},
      {{2, 1, 3, 0}, 2, 1, 2, kVersionCurrent},
      {{2, 1, 3, 0}, 3, 0, 0, kNewerVersion},
      {{2, 1, 3, 0}, 1, 9, 9, kVersionCurrent},
      {{2, 9, 0, 0}, 2, 10, 0, kNewerVersion},  // numbers, not texts
      {{0, 0, 0, 0}, 0, 0, 1, kNewerVersion},   // no own version: anything offered is newer
      {{0, 0, 0, 0}, 0, 0, 0, kVersionCurrent},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareWithLatest(c.own, c.major, c.minor, c.revision), c.expected)
        << c.own.major << "." << c.own.minor << "." << c.own.patch << " vs " << c.major << "." << c.minor << "."
        << c.revision;
}

TEST(VersionCheck, SoftwareNameFields) {
  // Parts the name leaves out become 0. A name in another form gives four zeros, which
  // CompareWithLatest ranks below an offer such as 0.0.1.
  struct Case {
    const char* name;
    int major, minor, patch, build;
  } cases[] = {
      {"Velmora Studio II V2.1.3 Build900", 2, 1, 3, 900},
      {"Velmora Studio II V2.1", 2, 1, 0, 0},
      {"Something else 2.1.3", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SoftwareVersion v = ParseSoftwareVersion(c.name);
    EXPECT_EQ(v.major, c.major) << c.name;
    EXPECT_EQ(v.minor, c.minor) << c.name;
    EXPECT_EQ(v.patch, c.patch) << c.name;
    EXPECT_EQ(v.build, c.build) << c.name;
  }
}

TEST(VersionCheck, ReadSoftwareNameFromPackage) {
  // Records what the reader is asked for, so that the package file and entry names are checked
  // along with the result.
  std::string seen;
  auto reader = [&](const std::filesystem::path& package, const std::string& entry) -> std::optional<std::string> {
    seen = package.filename().string() + "/" + entry;
    // The text starts with the UTF-8 byte order mark, which must not end up in the way of the XML.
    return std::string("\xEF\xBB\xBF") +
           "<content><software name=\"Velmora Studio II V2.1.3 Build900\"/><module name=\"VEL2\"/></content>";
  };
  auto name = ReadSoftwareName("/opt/velmora", reader);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, u"Velmora Studio II V2.1.3 Build900");
  EXPECT_EQ(seen, "version.tpf/ver_info");

  auto missing = [](const std::filesystem::path&, const std::string&) -> std::optional<std::string> {
    return std::nullopt;
  };
  EXPECT_FALSE(ReadSoftwareName("/opt/velmora", missing));
  // Whatever the first three bytes hold, they are skipped.
  EXPECT_EQ(SoftwareNameFromXml("<content><software/></content>"), std::nullopt);
  // The software element is not closed here, so no name comes back although the attribute is
  // there.
  EXPECT_EQ(SoftwareNameFromXml("<content><software name=\"x\"></content>"), std::nullopt);
  // A long name is cut, not refused: 127 of the 300 characters remain.
  std::string longName(300, 'N');
  auto cut = SoftwareNameFromXml("<content><software name=\"" + longName + "\"/></content>");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 127u);
}

TEST(VersionCheck, AgainstTheLoopbackUpdateService) {
  velmora::testing::UpdateService service;
  void* handle = Vel2Register_create();
  ASSERT_NE(handle, nullptr);
  // Has to come before the first VersionCheck, so that the requests go to the local server.
  Vel2Register_SetSoapEndpoint(handle, service.url().c_str());
  struct Case {
    int major, minor, revision;
    int expected;
  } cases[] = {{2, 1, 3, kVersionCurrent}, {2, 2, 0, kNewerVersion}};
  for (const auto& c : cases) {
    velmora::testing::UpdateService::SWAnswer a;
    a.major = c.major;
    a.minor = c.minor;
    a.revision = c.revision;
    a.product_name = "Velmora Studio II";
    a.download_url = "http://127.0.0.1/none";
    // Queued before the check that fetches it, so each pass pairs one answer with one call.
    service.queueSW(a);
    // The numbers stay usable after the call, but the text pointer comes back null, so a caller
    // cannot take the product name from here.
    SWLatestInfo latest{};
    EXPECT_EQ(VersionCheck("Velmora Studio II V2.1.3 Build900", handle, &latest), c.expected);
    EXPECT_EQ(latest.minor, c.minor);
    EXPECT_EQ(latest.product_name, nullptr);  // the texts were freed
  }
  velmora::testing::UpdateService::SWAnswer fault;
  // A fault from the service and a null handle both report kVersionCheckFailed, which keeps a
  // failed check apart from being up to date.
  fault.fault = true;
  service.queueSW(fault);
  EXPECT_EQ(VersionCheck("Velmora Studio II V2.1.3 Build900", handle), kVersionCheckFailed);
  Vel2Register_destroy(handle);
  EXPECT_EQ(VersionCheck("Velmora Studio II V2.1.3 Build900", nullptr), kVersionCheckFailed);
}

// The version.tpf packed at build time beside the programs.
TEST(VersionCheck, ShippedPackageNamesTheSoftware) {
  std::filesystem::path bin = HOSTCORE_TEST_BIN_DIR;
  if (!std::filesystem::exists(bin / "version.tpf")) GTEST_SKIP() << "version.tpf not built";
  // No reader is passed, so the default one opens the real package.
  auto name = ReadSoftwareName(bin);
  ASSERT_TRUE(name);
  SoftwareVersion v = ParseSoftwareVersion(velmora::utf16ToUtf8(*name));
  // Minor and patch are left out, so they can change without touching this test; major and build
  // cannot.
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.build, 1);
}
