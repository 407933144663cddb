/*
 * Takes one named channel through its whole life inside a single process. Posting fails while
 * nobody listens, then a listener's callback gathers messages under a mutex while the test thread
 * waits on a condition variable. Leaving the inner block ends the listener, after which the same
 * name must be free again.
 */
#include "platform/app_channel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/folders.h"

namespace fs = std::filesystem;

TEST(AppChannel, MessagesArriveInOrderAndTheNameIsHeldOnce) {
  auto dir = *velmora::makeTempFolder("appch");
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const char* name = "7E7B9783-99FB-4718-8524-987B7912EAF4";
  EXPECT_FALSE(velmora::appChannelExists(name));
  velmora::AppMessage none{1, 0, 0};
  EXPECT_FALSE(velmora::postAppMessages(name, &none, 1));

  // Declared outside the block so that they outlive the listener, whose callback holds references
  // to them.
  std::mutex m;
  std::condition_variable cv;
  std::vector<velmora::AppMessage> got;
  {
    auto server = velmora::AppChannelServer::listen(name, [&](const velmora::AppMessage& msg) {
      std::lock_guard lock(m);
      got.push_back(msg);
      cv.notify_all();
    });
    ASSERT_TRUE(server);
    EXPECT_EQ(velmora::AppChannelServer::listen(name, {}), nullptr);  // one listener per name
    EXPECT_EQ(fs::status(velmora::appChannelPath(name)).permissions() & fs::perms::others_all, fs::perms::none);
    // The last value needs 40 bits, so an lParam cut to 32 bits would fail below.
    velmora::AppMessage msgs[] = {{32768, 0, 0}, {32769, 2, 0xFFFFFFFFFFull}};
    ASSERT_TRUE(velmora::postAppMessages(name, msgs, 2));
    std::unique_lock lock(m);
    // The predicate also counts messages that arrived before the wait began, and the timeout turns
    // a lost message into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].message, 32768u);
    EXPECT_EQ(got[1].message, 32769u);
    EXPECT_EQ(got[1].wParam, 2u);
    EXPECT_EQ(got[1].lParam, 0xFFFFFFFFFFull);
  }
  // the listener is gone with its object, and a stale name can be taken again
  EXPECT_FALSE(velmora::appChannelExists(name));
  auto again = velmora::AppChannelServer::listen(name, {});
  EXPECT_TRUE(again);
  again.reset();
  unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(dir);
}
