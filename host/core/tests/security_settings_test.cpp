/*
 * Checks that loading an absent ini file yields the built-in defaults, and that a present file
 * overrides just the keys it sets in its security section.
 */
#include "hostcore/security_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/folders.h"

namespace fs = std::filesystem;

TEST(SecuritySettings, FileOverridesDefaultsAndMissingKeysKeepThem) {
  auto dir = *velmora::makeTempFolder("secset");
  const hostcore::SecuritySettings defaults;
  auto missing = hostcore::loadSecuritySettings(dir / "none.ini");
  EXPECT_EQ(missing.passwordFilePassPhrase, defaults.passwordFilePassPhrase);
  EXPECT_EQ(missing.aesSeedB, defaults.aesSeedB);

  // The stream is a temporary, so it is closed at the end of this statement, before the load reads
  // the file. 4000000000 is above 2147483647, so a signed 32-bit parse would not hold it.
  std::ofstream(dir / "config.ini") << "[Security]\r\nPasswordFilePassPhrase=\"other phrase\"\r\n"
                                       "AesSeedA=4000000000\r\nAesFiller=65\r\n[other]\r\nAesSeedB=1\r\n";
  auto s = hostcore::loadSecuritySettings(dir / "config.ini");
  EXPECT_EQ(s.passwordFilePassPhrase, "other phrase");  // section names ignore case, quotes dropped
  EXPECT_EQ(s.aesSeedA, 4000000000u);                   // seeds keep all 32 bits
  EXPECT_EQ(s.aesFiller, 65);
  EXPECT_EQ(s.aesSeedB, defaults.aesSeedB);              // only [security] counts
  EXPECT_EQ(s.keyFilePassPhrase, defaults.keyFilePassPhrase);
  fs::remove_all(dir);
}
