#include "platform/local_zone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Puts TZ back as the test found it, whatever the test set.
class ZoneRestore {
public:
  ZoneRestore() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~ZoneRestore() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ZoneRestore(const ZoneRestore&) = delete;
  ZoneRestore& operator=(const ZoneRestore&) = delete;

private:
  std::optional<std::string> saved_;
};

// What the process's conversions give: local fields and offset of instants
// over two years, and the instant of local wall times read back with the
// zone deciding summer time, the hours around a change of offset among them.
struct Conversions {
  std::vector<long> fields;
  bool operator==(const Conversions&) const = default;
};

Conversions Convert() {
  Conversions c;
  const time_t start = 1704067200;  // 2024-01-01 00:00:00 UTC
  for (time_t t = start; t < start + 2 * 366 * 86400; t += 5 * 3600 + 17 * 60) {
    std::tm local{};
    if (!localtime_r(&t, &local)) continue;
    c.fields.insert(c.fields.end(), {local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_isdst, local.tm_gmtoff});
  }
  for (int month : {3, 10})
    for (int day = 24; day <= 31; ++day)
      for (int hour = 0; hour < 4; ++hour) {
        std::tm wall{};
        wall.tm_year = 124;
        wall.tm_mon = month - 1;
        wall.tm_mday = day;
        wall.tm_hour = hour;
        wall.tm_min = 30;
        wall.tm_isdst = -1;
        c.fields.push_back(static_cast<long>(std::mktime(&wall)));
      }
  return c;
}

TEST(LocalZone, AnUnsetZoneIsNamedAsTheDefaultAndConvertsAlike) {
  ZoneRestore restore;
  unsetenv("TZ");
  tzset();
  const Conversions before = Convert();
  velmora::PinLocalTimeZone();
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_STREQ(std::getenv("TZ"), velmora::kDefaultZoneSetting);
  EXPECT_EQ(Convert(), before);
  // Once named, a second call changes nothing.
  velmora::PinLocalTimeZone();
  EXPECT_STREQ(std::getenv("TZ"), velmora::kDefaultZoneSetting);
}

TEST(LocalZone, AZoneTheUserSetIsKept) {
  struct Case {
    const char* tz;
    long julyOffset;  // seconds east of UTC on 2024-07-01
  };
  const Case cases[] = {{"Europe/Berlin", 7200}, {"America/New_York", -4 * 3600}, {"", 0}, {"UTC", 0}};
  for (const Case& c : cases) {
    ZoneRestore restore;
    setenv("TZ", c.tz, 1);
    tzset();
    velmora::PinLocalTimeZone();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), c.tz);
    const time_t july = 1719835200;  // 2024-07-01 12:00:00 UTC
    std::tm local{};
    ASSERT_TRUE(localtime_r(&july, &local)) << c.tz;
    EXPECT_EQ(local.tm_gmtoff, c.julyOffset) << c.tz;
  }
}

// A worker turning wall times into instants while another thread asks the
// library to read the zone again, as the window's toolkit does: every
// conversion gives the same instant.
TEST(LocalZone, ConversionsAgreeWhileAnotherThreadRereadsTheZone) {
  ZoneRestore restore;
  unsetenv("TZ");
  velmora::PinLocalTimeZone();
  std::tm wall{};
  wall.tm_year = 124;
  wall.tm_mon = 6;
  wall.tm_mday = 1;
  wall.tm_hour = 12;
  wall.tm_isdst = -1;
  std::tm first = wall;
  const time_t expected = std::mktime(&first);
  std::atomic<bool> done{false};
  std::thread window([&] {
    while (!done.load()) tzset();
  });
  int wrong = 0;
  for (int i = 0; i < 2000; ++i) {
    std::tm t = wall;
    if (std::mktime(&t) != expected) ++wrong;
  }
  done = true;
  window.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
