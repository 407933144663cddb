/*
 * Checks how CModuleData merges a freshly read event list into the events it holds, and what
 * EventAll carries along when it is copied, moved or reset. In a merge the fresh list decides
 * which events exist and their order; a kept event with the same times supplies the data, and the
 * fresh list entry stays on top. The test events put their number in the times and a tag in the
 * records, so an assertion can tell which kept event was picked.
 */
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
  // The first record names the kept event, so 300 at the front means that Downloaded(3, 300) was
  // matched.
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
  // Fresh order 3, 4, 1 against kept 1, 2, 3 covers a reordered, a new and a vanished event in one
  // merge.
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
    // Both sides hold the event number, so this fails if an event ends up with another event's
    // list entry.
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
  // A match uses up the kept event: the first two take tags 10 and 20 and the third stays empty.
  // The last one must still find tag 30 behind them.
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
  // An empty fresh list is a valid result and not a failed read, so the model counts as having
  // data although it has no events.
  EXPECT_EQ(kept.hasData, 1);
}

TEST(MergeEvents, SameTimesInAnotherFamilyLayoutStillMatch) {
  // Matching compares times, not header bytes: an 'H' event with packed
  // times is the same event as an 'E' event with the six-byte ones.
  CModuleData kept, fresh;
  kept.events = {Downloaded(5, 50)};
  // Downloaded builds an 'F' event with six-byte times at header bytes 50 and 56, while this one
  // has packed times at 54 and 58. Both stand for 24-03-05, 10:00 to 11:30.
  fresh.events = {EventNumbered('H', 5)};
  kept.MergeEvents(fresh);
  ASSERT_EQ(kept.events.size(), 1u);
  EXPECT_EQ(kept.events[0].records.front(), 50u);
}

TEST(ModuleData, SameEventListAndReset) {
  CModuleData a, b;
  a.events = {Fresh(1), Fresh(2)};
  // Records, names and list entries differ from those in a, yet the lists count as the same. A
  // shorter list and one with another time in second place do not.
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
  // Both lists are passed by value, so the caller's models stay as they were for the real merge.
  for (auto& event : fresh) {
    for (size_t j = 0; j < kept.size(); ++j) {
      if (!kept[j].IsSameEvent(event.header)) continue;
      // Set aside first, because the next assignment overwrites the whole event, list entry
      // included.
      const auto entry = event.listEntry;
      event = kept[j];
      event.listEntry = entry;
      // Erasing keeps the order of the rest and stops a second match with the same event. The loop
      // must end here, since one fresh event takes one kept event at most.
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
  }
  return fresh;
}

TEST(MergeEvents, IndexPicksTheSameMatchAsASearch) {
  // A fixed seed makes each run the same. The generator returns bits 16 to 23 because the low bits
  // of such a sequence repeat after a few steps.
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
    // Numbers 40 to 49 do not occur in the kept list, so events without a match are covered too.
    EventAll e = Fresh(next() % 50);
    e.listEntry[7] = static_cast<uint8_t>(i);
    fresh.events.push_back(e);
  }
  // Must run before the merge, which changes fresh in place.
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

namespace {

EventAll WithSheet(uint8_t n) {
  EventAll e = Fresh(n);
  e.sheet.recordSheet = {{DatalogItem{u"5", 5.0, kNoBackColor, 0}}};
  e.sheet.twaStelSheet = {{DatalogItem{}}};
  e.sheet.peakTexts = {{u"9"}};
  // A new filter has column -1, so 2 shows whether a filter was kept or reset.
  e.sheet.gridFilter.column = 2;
  return e;
}

}  // namespace

TEST(EventAll, CopiesBuildTheirOwnSheet) {
  const EventAll built = WithSheet(1);
  EventAll copy(built);
  EXPECT_TRUE(copy.sheet.recordSheet.empty());
  EXPECT_TRUE(copy.sheet.peakTexts.empty());
  EXPECT_EQ(copy.sheet.gridFilter, EventFilter{});
  EXPECT_EQ(copy.header, built.header);

  // Assignment keeps the target's filters and texts, drops its two sheets.
  EventAll target = WithSheet(2);
  target = built;
  EXPECT_EQ(target.header, built.header);
  EXPECT_TRUE(target.sheet.recordSheet.empty());
  EXPECT_TRUE(target.sheet.twaStelSheet.empty());
  EXPECT_EQ(target.sheet.gridFilter.column, 2);
  EXPECT_EQ(target.sheet.peakTexts.size(), 1u);

  // Onto itself: all data stays, the sheets still go.
  EventAll self = WithSheet(3);
  self.records = {1, 2};
  // The reference gives a real self-assignment without the warning compilers may raise for self =
  // self. Dropping the sheets must not take the records with them.
  EventAll& alias = self;
  self = alias;
  EXPECT_EQ(self.records, (std::vector<RecordInfoData>{1, 2}));
  EXPECT_TRUE(self.sheet.recordSheet.empty());

  // Reset leaves the sheet data alone.
  EventAll reset = WithSheet(4);
  reset.Reset();
  EXPECT_EQ(reset.sheet.recordSheet.size(), 1u);
}

TEST(EventAll, ListGrowthKeepsBuiltSheets) {
  // Growth moves the elements only if the move constructor is noexcept; otherwise std::vector
  // copies them, and a copy has no sheet. The erase shifts the rest down by assignment, which must
  // also be a move for the sheet to survive.
  std::vector<EventAll> list;
  list.push_back(WithSheet(1));
  for (uint8_t n = 2; n < 40; ++n) list.push_back(WithSheet(n));
  list.erase(list.begin());
  EXPECT_EQ(list[0].sheet.recordSheet.size(), 1u);
  EXPECT_EQ(list[0].header.GetStartTime()[2], 2);
}

TEST(MergeEvents, FreshEventsKeepTheirFiltersButNoStaleSheet) {
  CModuleData kept, fresh;
  kept.events = {Downloaded(1, 7)};
  kept.events[0].sheet.recordSheet = {{DatalogItem{}}};
  fresh.events.push_back(WithSheet(1));
  kept.MergeEvents(fresh);
  EXPECT_EQ(fresh.events[0].records.front(), 7u);
  EXPECT_EQ(fresh.events[0].sheet.gridFilter.column, 2);
  EXPECT_TRUE(fresh.events[0].sheet.recordSheet.empty());
  // The kept model ends up with neither its own old sheet nor the peak texts of the fresh event.
  EXPECT_TRUE(kept.events[0].sheet.peakTexts.empty());
  EXPECT_TRUE(kept.events[0].sheet.recordSheet.empty());
}

TEST(SheetData, NewCellsAndFilters) {
  DatalogItem cell;
  EXPECT_TRUE(cell.text.empty());
  EXPECT_FALSE(cell.value);
  EXPECT_EQ(cell.backColor, 0xFFFFFFu);
  EXPECT_EQ(cell.alarmCode, 0u);
  FILTER_PAIRS pair;
  EXPECT_FALSE(pair.from || pair.to);
  EXPECT_EQ(pair.hasInvalid, 0);
  EventFilter filter;
  EXPECT_EQ(filter.column, -1);
  EXPECT_EQ(filter.kind, 0);
  EXPECT_EQ(filter.fourth, 1);
}
