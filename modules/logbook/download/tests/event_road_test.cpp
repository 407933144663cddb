// The event road: the list, single events and all events, with the faults
// instruments show, each ending in its code and leaving the models as the
// window may still show them.
#include "download_fixture.h"

namespace dltest {
namespace {

class EventRoad : public PtyRun {
protected:
  // The list in the kept model, as the event-list dialog leaves it.
  void Listed() {
    ASSERT_EQ(0, Run(kModeUpdateList));
    kept.MergeEvents(download);
  }
};

TEST_F(EventRoad, DownloadAllTakesEveryEventAndTellsTheWindow) {
  ASSERT_EQ(0, Run(kModeDownloadAll));
  ASSERT_EQ(3u, kept.events.size());
  for (const auto& e : kept.events) EXPECT_EQ(1, e.downloaded);
  EXPECT_GE(sink.modified, 1);
  EXPECT_EQ(1, sink.changed);
  EXPECT_EQ(3u, Sent(0x2088));
  if (kFullParser) {
    EXPECT_EQ(10u, kept.events[0].records.size());
    EXPECT_EQ(10u, kept.events[0].timeList.size());
  }
  // The same again changes nothing the host must save.
  const int before = sink.modified;
  ASSERT_EQ(0, Run(kModeDownloadAll));
  EXPECT_EQ(before, sink.modified);
}

TEST_F(EventRoad, DuplicateAndUnsupportedEventsAreNotListed) {
  sim.events = datalogsim::PlainEvents(4);
  sim.faults.duplicateOfFirst = {2};
  sim.faults.unsupported = {3};
  ASSERT_EQ(0, Run(kModeUpdateList));
  ASSERT_EQ(2u, download.events.size());
  EXPECT_EQ(1, download.events[1].listEntry[4]);
}

TEST_F(EventRoad, OnlyUnsupportedEventsEmptyTheKeptModel) {
  Listed();
  ASSERT_EQ(3u, kept.events.size());
  sim.faults.unsupported = {0, 1, 2};
  EXPECT_EQ(521, Run(kModeUpdateList));
  EXPECT_TRUE(kept.events.empty());
  EXPECT_EQ(1, kept.hasData);
}

TEST_F(EventRoad, RenamedEventKeepsItsNameAndIsNoChange) {
  Listed();
  ASSERT_EQ(0, Run(kModeDownloadEvent, {}, 1));
  kept.events[1].SetNameText(u"Tank 4");
  const int before = sink.modified;
  ASSERT_EQ(0, Run(kModeDownloadEvent, {}, 1));
  EXPECT_EQ(u"Tank 4", kept.events[1].NameText());
  EXPECT_EQ(before, sink.modified);
}

struct EventFault {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const EventFault& c, std::ostream* os) { *os << c.what; }
  const char* what;
  std::function<void(datalogsim::DatalogSim&, velsim::Node&)> fault;
  int result;
  bool keptChanged;
};

class EventFaults : public EventRoad, public ::testing::WithParamInterface<EventFault> {};

TEST_P(EventFaults, EachFaultEndsWithItsCode) {
  const EventFault& c = GetParam();
  Listed();
  const logbook::CModuleData before = kept;
  c.fault(sim, *node);
  EXPECT_EQ(c.result, Run(kModeDownloadEvent, {}, 1)) << c.what;
  EXPECT_EQ(c.keptChanged, !kept.IsEqual(before)) << c.what;
  // Nothing beyond the cap is asked for or held.
  EXPECT_LE(Sent(0x2089), 70000u) << c.what;
}

const size_t kBlock = datalogsim::PlainEvents(1)[0].size();

INSTANTIATE_TEST_SUITE_P(
    Faults, EventFaults,
    ::testing::Values(
        EventFault{"lying length 0xFFFFFFFF", [](auto& s, auto&) { s.faults.eventLength = 0xFFFFFFFFu; }, 517, false},
        EventFault{"length 0", [](auto& s, auto&) { s.faults.eventLength = 0; }, 517, false},
        EventFault{"length silent", [](auto& s, auto&) { s.faults.silentOn.insert(0x2088); }, 770, false},
        EventFault{"chunk short", [](auto& s, auto&) { s.faults.shortOn.insert(0x2089); }, 517, false},
        EventFault{"empty chunks forever", [](auto& s, auto&) { s.faults.emptyChunks = true; }, 517, false},
        EventFault{"garbled frames from the length on",
                   [](auto& s, auto& n) {
                     s.onRequest = [&n](uint16_t code, size_t) {
                       if (code == 0x2088) n.faults.corruptCheck = true;
                     };
                   },
                   770, false},
        EventFault{"list and data times differ",
                   [](auto& s, auto&) {
                     // The list was read before; the block now carries another end.
                     s.events[1][61] ^= 1;
                   },
                   kFullParser ? 517 : 517, false},
        EventFault{"early last mark", [](auto& s, auto&) { s.faults.earlyLastChunk = 0; },
                   kFullParser ? 520 : 0, !kFullParser},
        EventFault{"longer than sent", [](auto& s, auto&) { s.faults.eventLength = static_cast<uint32_t>(kBlock + 500); },
                   kFullParser ? 0 : 0, true}),
    [](const ::testing::TestParamInfo<EventFault>& i) { return "fault" + std::to_string(i.index); });

TEST_F(EventRoad, StopAtTheThirdChunk) {
  sim.events = datalogsim::PlainEvents(3, 200);
  Listed();
  StopAt(0x2089, 3);
  EXPECT_EQ(518, Run(kModeDownloadEvent, {}, 0));
  // The link may still retry the exchange the stop came in; no later
  // chunk is asked for.
  EXPECT_LE(Sent(0x2089), 5u);
  EXPECT_GE(Sent(0x2089), 3u);
  EXPECT_EQ(0, kept.events[0].downloaded);
}

TEST_F(EventRoad, SelectedEventsStopAtTheFirstError) {
  Listed();
  sim.faults.refuseOn.insert(0x2088);
  EXPECT_EQ(770, Run(kModeDownloadSelected, {2, 0}));
  EXPECT_EQ(1u, Sent(0x2088));
}

}  // namespace
}  // namespace dltest
