/*
 * Checks that a failed revision query is answered with 255 and cached under its command code, and
 * that Reset empties the cache.
 */
#include <gtest/gtest.h>

#include "hostcore/device_link.h"

TEST(DeviceLink, FailedRevisionQueryIsCachedAs255) {
  CDeviceLink link;
  ASSERT_NE(link.handle, nullptr);
  EXPECT_EQ(link.GetCommandRevision(0x5000), 255);
  EXPECT_EQ(link.revisions.size(), 1u);
  link.revisions[0x5000] = 7;  // a cached answer is never asked again
  EXPECT_EQ(link.GetCommandRevision(0x5000), 7);
  // Starts at 99 so the later check shows that the call itself wrote 0.
  uint16_t code = 99;
  uint8_t* reply = nullptr;
  int len = 0;
  EXPECT_EQ(link.SendAndRecv(0, 0x5000, nullptr, 0, &code, &reply, &len, 1), 0);
  EXPECT_EQ(code, 0);  // nothing came back
  link.Reset();
  EXPECT_TRUE(link.revisions.empty());
}
