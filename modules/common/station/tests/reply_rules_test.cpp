// The station model's file transfers against a station whose replies are
// one byte short of their length rule, exactly as long, or one byte over;
// the chunk rule's mask with several bits set; the file-size cap at the
// value the reader uses.
#include <gtest/gtest.h>

#include <vector>

#include "memory_link.h"
#include "station/ombrel2.h"

using namespace station;
using stationsim::Bytes;

namespace {

Bytes Numbered(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  return b;
}

class StationReplyRules : public ::testing::Test {
protected:
  StationReplyRules() : link_(files_), model_(&link_) {
    model_.setPauses(0, 0);
    files_.put("F.bin", Numbered(2500));
  }
  stationsim::StationFiles files_;
  MemoryStationLink link_;
  COmbrel2 model_;
};

// The open reply: at least 6 bytes (handle and length).
TEST_F(StationReplyRules, OpenReplyLengthAtEachEdge) {
  struct Case {
    int delta;
    int expected;
  };
  for (const Case c : {Case{-1, STATION_ERR_NO_ANSWER}, Case{0, STATION_OK}, Case{1, STATION_OK}}) {
    SCOPED_TRACE(c.delta);
    files_.faults.openReplyDelta = c.delta;
    std::vector<uint8_t> out;
    EXPECT_EQ(c.expected, model_.ReadFile("F.bin", out));
    EXPECT_EQ(c.expected == STATION_OK ? Numbered(2500) : Bytes{}, out);
  }
}

// A chunk's reply: its 10-byte head and at least the chunk. One byte short
// ends the transfer with nothing kept (and the file closed, so the result
// is 0); a byte over is ignored.
TEST_F(StationReplyRules, ChunkReplyLengthAtEachEdge) {
  struct Case {
    const char* name;
    std::optional<uint32_t> at;
    int delta;
    bool whole;
  };
  const Case cases[] = {
      {"every chunk one short", std::nullopt, -1, false},
      {"every chunk exact", std::nullopt, 0, true},
      {"every chunk one over", std::nullopt, 1, true},
      {"the second chunk one short", 1024, -1, false},
      {"the second chunk one over", 1024, 1, true},
      {"the last chunk one short", 2048, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.faults.shortChunkAt = c.at;
    files_.faults.chunkDelta = c.delta;
    files_.clearLog();
    std::vector<uint8_t> out;
    EXPECT_EQ(STATION_OK, model_.ReadFile("F.bin", out));
    EXPECT_EQ(c.whole ? Numbered(2500) : Bytes{}, out);
    EXPECT_EQ(files_.log().back(), "5001:close");
  }
}

// A write's echo: bytes 0..1 the handle, 2..5 the position. A handle that
// is cut or wrong is bad data; a position cut or wrong reopens the file,
// and the fifth reopen in a row is not tried.
TEST_F(StationReplyRules, WriteEchoLengthAtEachEdge) {
  const Bytes data = Numbered(100);
  struct Case {
    const char* name;
    int delta;
    bool wrongHandle;
    int expected;
  };
  const Case cases[] = {
      {"handle cut", -5, false, STATION_ERR_BAD_DATA},
      {"position cut", -4, false, STATION_ERR_NO_ANSWER},
      {"position one byte short", -1, false, STATION_ERR_NO_ANSWER},
      {"exact", 0, false, STATION_OK},
      {"one byte over", 1, false, STATION_OK},
      {"wrong handle", 0, true, STATION_ERR_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.faults.writeEchoDelta = c.delta;
    files_.faults.badWriteEchoTo = c.wrongHandle ? "W.bin" : "";
    files_.clearLog();
    EXPECT_EQ(c.expected, model_.WriteFile(data.data(), static_cast<uint32_t>(data.size()), "W.bin", 0, 200));
    if (c.expected == STATION_ERR_NO_ANSWER) {
      // Written, then reopened four times and written again each time.
      int opens = 0;
      for (const auto& line : files_.log()) opens += line == "5000:open W.bin w";
      EXPECT_EQ(opens, 5);
    }
  }
}

// The chunk rule takes one byte off a count whose low nine bits are all of
// 0x1EE, not a count that has only some of them; counts stop at 1024. The
// simulated station refuses exactly the counts the rule avoids.
TEST_F(StationReplyRules, TheChunkRuleNeedsAllNineBitsAndStopsAt1024) {
  struct Case {
    uint32_t remaining, chunk;
  };
  const Case cases[] = {
      {0x0EE, 0x0EE}, {0x1EE, 0x1ED}, {0x1ED, 0x1ED}, {0x1EF, 0x1EF}, {0x2EE, 0x2EE},
      {0x3EE, 0x3ED}, {0x1FE, 0x1FE}, {0x1CE, 0x1CE}, {1023, 1023},   {1024, 1024},  {1025, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining);
    EXPECT_EQ(c.chunk, NextReadChunk(c.remaining));
    // The station answers a chunk of that length unless the rule avoids it.
    files_.put("R.bin", Numbered(c.remaining));
    std::vector<uint8_t> out;
    EXPECT_EQ(STATION_OK, model_.ReadFile("R.bin", out));
    EXPECT_EQ(Numbered(c.remaining), out);
  }
  const auto refused = [&](uint32_t count) {
    const Bytes open = *files_.handle(0x5000, {0, 5, 'F', '.', 'b', 'i', 'n', 'r'});
    const Bytes read = {open[0], open[1], 0, 0, 0, 0, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8),
                        uint8_t(count)};
    return !files_.handle(0x5003, read).has_value();
  };
  EXPECT_TRUE(refused(0x1EE));
  EXPECT_TRUE(refused(0x3EE));
  EXPECT_FALSE(refused(0x0EE));
  EXPECT_FALSE(refused(0x2EE));
  EXPECT_FALSE(refused(0x1EF));
}

// A file the station says is as long as the reader's cap is read (here
// only its first bytes, the rest kept as zeros); one byte longer is not,
// and nothing but the open and the close is sent.
TEST_F(StationReplyRules, TheFileSizeCapAtItsValue) {
  files_.put("S.bin", Numbered(10));
  struct Case {
    uint64_t stated;
    int expected;
  };
  for (const Case c : {Case{kMaxStationFile - 1, STATION_OK}, Case{kMaxStationFile, STATION_OK},
                       Case{uint64_t{kMaxStationFile} + 1, STATION_ERR_BAD_DATA}}) {
    SCOPED_TRACE(c.stated);
    files_.faults.lengthLie = static_cast<int64_t>(c.stated) - 10;
    files_.clearLog();
    std::vector<uint8_t> out;
    EXPECT_EQ(c.expected, model_.ReadFile("S.bin", out, 10));
    if (c.expected == STATION_OK) {
      ASSERT_EQ(out.size(), c.stated);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), Numbered(10));
      EXPECT_EQ(files_.log().size(), 3u) << "open, one chunk, close";
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(files_.log().size(), 2u) << "open and close only";
    }
  }
}

}  // namespace
