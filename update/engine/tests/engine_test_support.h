#pragma once
// Every engine test gets its own data, home and runtime folders, a fresh
// descriptor table and no fleet client left over from another test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "corehelp/web_pbmsg_sender.h"
#include "hostcore/ini_config.h"
#include "platform/folders.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/system_services.h"

namespace enginetest {

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    auto dir = velmora::makeTempFolder("velmora-engine-test");
    ASSERT_TRUE(dir);
    root = *dir;
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "run");
    setenv("VELMORA_DATA_DIR", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    unsetenv("SSL_CERT_FILE");
    velmora::update::ResetAppDescriptorForTest();
    velmora::update::ResetDownloadFolderForTest();
    velmora::update::FleetSender::instance().Clear();
    NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().ResetSessions();
  }
  void TearDown() override {
    velmora::update::FleetSender::instance().Clear();
    // The shared store keeps shadow copies in one folder for the whole
    // process; this test's must not stand in for the next test's files.
    auto& store = hostcore::NS_IniConfig::CIniConfig::GetInstance();
    for (const auto& f : {velmora::update::FleetSettingsFile(), velmora::update::ProxySettingsFile()}) {
      std::error_code ec;
      if (auto shadow = store.GetShadowPath(f.string())) std::filesystem::remove(*shadow, ec);
    }
    std::error_code ec;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root, ec);
  }
  static void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path root;
};

}  // namespace enginetest
