#include <gtest/gtest.h>

#include "logbook/module_data.h"
#include "model_fixtures.h"

using namespace logbook;
using logbook::fixtures::EventNumbered;

namespace {

// A kept event that was downloaded: its records and name carry the tag.
EventAll Downloaded(uint8_t n, uint64_t tag) {
  EventAll e = EventNumbered('F', n);
  e.downloaded = 1;
  e.records = {tag, tag + 1};
  e.SetNameText(u"kept");
  e.listEntry[6] = 0xAA;  // the old list entry, to be replaced
  return e;
}

EventAll Fresh(uint8_t n) {
  EventAll e = EventNumbered('F', n);
  e.listEntry[6] = 0x55;
  return e;
}

}  // namespace

TEST(MergeEvents, KnownEventsKeepTheirDataUnderTheFreshListEntry) {
  CModuleData kept, fresh;
  kept.events = {Downloaded(1, 100), Downloaded(2, 200), Downloaded(3, 300)};
  fresh.events = {Fresh(3), Fresh(4), Fresh(1)};
  ASSERT_TRUE(kept.MergeEvents(fresh));
  EXPECT_EQ(kept.hasData, 1);
  ASSERT_EQ(kept.events.size(), 3u);
  // Fresh order; event 2 is gone; event 4 is new and empty.
  EXPECT_EQ(kept.events[0].records, (std::vector<RecordInfoData>{300, 301}));
  EXPECT_EQ(kept.events[1].records.size(), 0u);
  EXPECT_EQ(kept.events[1].downloaded, 0);
  EXPECT_EQ(kept.events[2].records, (std::vector<RecordInfoData>{100, 101}));
  for (const auto& e : kept.events) {
    EXPECT_EQ(e.listEntry[6], 0x55);
    EXPECT_EQ(e.listEntry[4], e.header.GetStartTime()[2]);
  }
  EXPECT_EQ(kept.events[0].NameText(), u"kept");
  // The fresh model was changed in place and holds the same events.
  EXPECT_TRUE(fresh.IsSameEventList(kept));
  EXPECT_EQ(fresh.events[2].records, kept.events[2].records);
}

TEST(MergeEvents, RepeatedTimesMatchInOrderOnce) {
  CModuleData kept, fresh;
  kept.events = {Downloaded(1, 10), Downloaded(1, 20), Downloaded(2, 30)};
  fresh.events = {Fresh(1), Fresh(1), Fresh(1), Fresh(2)};
  kept.MergeEvents(fresh);
  ASSERT_EQ(kept.events.size(), 4u);
  EXPECT_EQ(kept.events[0].records.front(), 10u);  // the first kept match first
  EXPECT_EQ(kept.events[1].records.front(), 20u);
  EXPECT_TRUE(kept.events[2].records.empty());  // nothing left to match
  EXPECT_EQ(kept.events[3].records.front(), 30u);
}

TEST(MergeEvents, EmptyFreshListEmptiesTheModel) {
  CModuleData kept, fresh;
  kept.events = {Downloaded(1, 1)};
  kept.MergeEvents(fresh);
  EXPECT_TRUE(kept.events.empty());
  EXPECT_EQ(kept.hasData, 1);
}

TEST(MergeEvents, SameTimesInAnotherFamilyLayoutStillMatch) {
  // Matching compares times, not header bytes: an 'H' event with packed
  // times is the same event as an 'E' event with the six-byte ones.
  CModuleData kept, fresh;
  kept.events = {Downloaded(5, 50)};
  fresh.events = {EventNumbered('H', 5)};
  kept.MergeEvents(fresh);
  ASSERT_EQ(kept.events.size(), 1u);
  EXPECT_EQ(kept.events[0].records.front(), 50u);
}

TEST(ModuleData, SameEventListAndReset) {
  CModuleData a, b;
  a.events = {Fresh(1), Fresh(2)};
  b.events = {Downloaded(1, 0), Downloaded(2, 0)};
  EXPECT_TRUE(a.IsSameEventList(b));
  b.events.pop_back();
  EXPECT_FALSE(a.IsSameEventList(b));
  b.events.push_back(Fresh(3));
  EXPECT_FALSE(a.IsSameEventList(b));
  a.hasData = 1;
  EXPECT_TRUE(a.Reset());
  EXPECT_EQ(a.hasData, 0);
  EXPECT_TRUE(a.events.empty());
}

TEST(EventAll, ResetClearsTheStoredPart) {
  EventAll e = Downloaded(1, 1);
  e.sensors.resize(2);
  e.gps.resize(3);
  e.gpsFlag = 1;
  e.timeList = {5};
  e.Reset();
  EXPECT_EQ(e.header, EventHeader{});
  EXPECT_TRUE(e.sensors.empty() && e.records.empty() && e.gps.empty() && e.timeList.empty());
  EXPECT_EQ(e.downloaded, 0);
  EXPECT_EQ(e.gpsFlag, 0);
  EXPECT_EQ(e.NameText(), u"");
  EXPECT_EQ(e.listEntry[6], 0);
}

// The merge as first described: for each fresh event search the kept list
// from its start and erase the match. The indexed merge must pick the same.
static std::vector<EventAll> MergeBySearch(std::vector<EventAll> kept, std::vector<EventAll> fresh) {
  for (auto& event : fresh) {
    for (size_t j = 0; j < kept.size(); ++j) {
      if (!kept[j].IsSameEvent(event.header)) continue;
      const auto entry = event.listEntry;
      event = kept[j];
      event.listEntry = entry;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
  }
  return fresh;
}

TEST(MergeEvents, IndexPicksTheSameMatchAsASearch) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return static_cast<uint8_t>(seed >> 16);
  };
  CModuleData kept, fresh;
  for (uint64_t i = 0; i < 400; ++i) {
    EventAll e = Downloaded(next() % 40, 1000 + i);  // many repeated times
    kept.events.push_back(e);
  }
  for (int i = 0; i < 400; ++i) {
    EventAll e = Fresh(next() % 50);
    e.listEntry[7] = static_cast<uint8_t>(i);
    fresh.events.push_back(e);
  }
  const auto expected = MergeBySearch(kept.events, fresh.events);
  kept.MergeEvents(fresh);
  ASSERT_EQ(kept.events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kept.events[i].records, expected[i].records);
    EXPECT_EQ(kept.events[i].listEntry, expected[i].listEntry);
    EXPECT_EQ(kept.events[i].downloaded, expected[i].downloaded);
  }
}
