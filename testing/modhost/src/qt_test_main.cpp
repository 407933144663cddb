// Module tests need a QApplication before the first test, which GoogleTest's
// own main cannot make.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/local_zone.h"

int main(int argc, char** argv) {
  // As VEL2 does, before any thread: modules convert times on workers and
  // on the window at once.
  velmora::PinLocalTimeZone();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps user settings (a file dialog's last folder among them) under
  // the configuration home; test processes run side by side, so each gets
  // its own and none inherits a folder another test left behind.
  std::string configHome = (std::filesystem::temp_directory_path() / "velmora-qtconfig-XXXXXX").string();
  const bool ownConfig = mkdtemp(configHome.data()) != nullptr;
  if (ownConfig) qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome));
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (ownConfig) {
    std::error_code ec;
    std::filesystem::remove_all(configHome, ec);
  }
  return result;
}
