#include "web_test_support.h"

#include <csignal>
#include <cstdlib>

#include "corehelp/web_pbmsg_sender.h"
#include "platform/folders.h"

namespace webtest {

void WebTest::SetUp() {
  // A peer that drops a connection must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  auto dir = velmora::makeTempFolder("velmora-webtest");
  ASSERT_TRUE(dir);
  dataDir = *dir;
  setenv("VELMORA_DATA_DIR", dataDir.c_str(), 1);
  unsetenv("SSL_CERT_FILE");
  NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().ResetSessions();
}

void WebTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
  unsetenv("SSL_CERT_FILE");
}

}  // namespace webtest
