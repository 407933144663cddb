#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "memory_link.h"
#include "platform/folders.h"
#include "station/ombrel2.h"

using namespace station;
using stationsim::Bytes;

namespace {

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

Bytes DescriptionFile(uint32_t statedCount, size_t records, size_t recordSize, bool system, uint8_t parts = 0) {
  Bytes b(128, 0);
  b[7] = parts;
  if (system) b[35] = static_cast<uint8_t>(statedCount);
  else for (int i = 0; i < 4; ++i) b[32 + i] = static_cast<uint8_t>(statedCount >> (8 * i));
  for (size_t r = 0; r < records; ++r)
    for (size_t i = 0; i < recordSize; ++i) b.push_back(static_cast<uint8_t>(r + 1));
  return b;
}

class Ombrel2Test : public ::testing::Test {
protected:
  Ombrel2Test() : link_(files_), model_(&link_) { model_.setPauses(0, 0); }
  stationsim::StationFiles files_;
  MemoryStationLink link_;
  COmbrel2 model_;
};

TEST(ChunkPlan, Table) {
  struct Case { uint32_t length; std::vector<uint32_t> plan; } cases[] = {
      {0, {}}, {2500, {1024, 1024, 452}}, {1006, {1005, 1}}, {1518, {1024, 493, 1}}, {494, {493, 1}}, {1024, {1024}}};
  for (auto& c : cases) EXPECT_EQ(ReadChunkPlan(c.length), c.plan) << c.length;
}

TEST_F(Ombrel2Test, ReadsWholeFilesAroundThe1EERule) {
  EXPECT_EQ(link_.detects, 1);
  EXPECT_EQ(model_.header().version, 21);
  for (size_t n : {0u, 1u, 494u, 1006u, 1518u, 2500u, 5000u}) {
    files_.put("F.bin", Pattern(n));
    std::vector<uint8_t> out;
    EXPECT_EQ(model_.ReadFile("F.bin", out), 0) << n;
    EXPECT_EQ(out, Pattern(n)) << n;
  }
}

TEST_F(Ombrel2Test, FailureRoads) {
  std::vector<uint8_t> out;
  // No such file: 517 and no close command.
  EXPECT_EQ(model_.ReadFile("Missing.sys", out), STATION_ERR_BAD_DATA);
  EXPECT_EQ(files_.log().back(), "5000:open Missing.sys r");

  files_.put("F.bin", Pattern(2500));
  files_.faults.shortChunkAt = 1024;
  files_.clearLog();
  EXPECT_EQ(model_.ReadFile("F.bin", out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(files_.log().back(), "5001:close");
  files_.faults.shortChunkAt.reset();

  files_.faults.failClose = true;
  EXPECT_EQ(model_.ReadFile("F.bin", out), STATION_ERR_NO_ANSWER);
  files_.faults.failClose = false;

  // A length no station file has is never allocated.
  files_.faults.lengthLie = int64_t{1} << 31;
  files_.clearLog();
  EXPECT_EQ(model_.ReadFile("F.bin", out), STATION_ERR_BAD_DATA);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(files_.log().size(), 2u);  // open and close only
  // A length a little too long reads what the station sends for it.
  files_.faults.lengthLie = 10;
  EXPECT_EQ(model_.ReadFile("F.bin", out), 0);
  EXPECT_EQ(out.size(), 2510u);
  files_.faults.lengthLie = 0;
}

TEST_F(Ombrel2Test, DescriptionFiles) {
  files_.put("System.sys", DescriptionFile(0, 3, 84, true, 2));
  files_.put("System.sys.001", DescriptionFile(1, 1, 84, true));
  files_.put("Controller.sys", DescriptionFile(2, 5, 128, false));
  files_.put("Cradle.sys", DescriptionFile(0, 0, 128, false));
  files_.put("Instrument.sys", Bytes(100, 0));
  EXPECT_EQ(model_.ReadSystemSys(), 0);
  EXPECT_EQ(model_.system().header[35], 3);
  EXPECT_EQ(model_.system().count(), 3u);
  EXPECT_EQ(model_.ReadControllerSys(), 0);
  ASSERT_EQ(model_.controller().count(), 2u);
  EXPECT_EQ(model_.controller().records[0], 4);  // the last two records of the file
  EXPECT_EQ(model_.ReadCradleSys(), 0);
  EXPECT_EQ(model_.cradle().count(), 0u);
  EXPECT_EQ(model_.ReadInstrumentSys(), STATION_ERR_BAD_DATA);
}

TEST_F(Ombrel2Test, SubModuleBlocks) {
  uint8_t block[4224];
  std::memset(block, 0xAA, sizeof block);
  EXPECT_EQ(model_.ReadSubModuleSys("SN1", block), STATION_ERR_BAD_DATA);
  EXPECT_EQ(block[0], 0);
  files_.put("SN1\\SubModule.sys", Pattern(5000));
  EXPECT_EQ(model_.ReadSubModuleSys("SN1", block), 0);
  EXPECT_EQ(0, std::memcmp(block, Pattern(4224).data(), 4224));
}

TEST_F(Ombrel2Test, WritesReopenAfterTheLimitAndOnWrongEchoes) {
  Bytes data = Pattern(300 * 1024);
  files_.clearLog();
  ASSERT_EQ(model_.WriteFile(data.data(), static_cast<uint32_t>(data.size()), "Big.bin", 0, 200), 0);
  EXPECT_EQ(*files_.get("Big.bin"), data);
  auto log = files_.log();
  // Chunk 201 is written, the file reopened, and chunk 201 written again.
  EXPECT_EQ(log[201], "5004:write 204800+1024");
  EXPECT_EQ(log[202], "5001:close");
  EXPECT_EQ(log[203], "5000:open Big.bin w");
  EXPECT_EQ(log[204], "5004:write 204800+1024");

  files_.faults.wrongWriteEchoes = 4;
  EXPECT_EQ(model_.WriteFile(data.data(), 100, "Small.bin", 0, 200), 0);
  files_.faults.wrongWriteEchoes = 5;
  EXPECT_EQ(model_.WriteFile(data.data(), 100, "Small.bin", 0, 200), STATION_ERR_NO_ANSWER);
  files_.faults.wrongWriteEchoes = 0;
  EXPECT_EQ(model_.RemoveFile(std::string(129, 'x'), 1), STATION_ERR_NO_ANSWER);
  EXPECT_EQ(model_.RemoveFile("Small.bin", 1), 0);
  EXPECT_FALSE(files_.get("Small.bin"));
  EXPECT_EQ(model_.EndUpload(), 0);
}

TEST(Ombrel2Folder, ReadsFilesAndKeepsNamesInside) {
  auto dir = *velmora::makeTempFolder("station");
  std::filesystem::create_directories(dir / "QEL" / "SN1");
  std::ofstream(dir / "QEL" / "System.sys", std::ios::binary).write("0123456789", 10);
  std::ofstream(dir / "QEL" / "SN1" / "SubModule.sys", std::ios::binary) << "sub";
  std::ofstream(dir / "secret", std::ios::binary) << "outside";
  COmbrel2 model(nullptr);
  std::vector<uint8_t> out;
  EXPECT_EQ(model.ReadFile("System.sys", out), STATION_ERR_NO_ANSWER);  // neither link nor folder
  model.SetBaseFolder(dir / "QEL");
  EXPECT_EQ(model.ReadFile("System.sys", out), 0);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(model.ReadSystemSys(), STATION_ERR_BAD_DATA);  // shorter than its header
  uint8_t block[4224];
  EXPECT_EQ(model.ReadSubModuleSys("SN1", block), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3), "sub");
  EXPECT_EQ(model.ReadFile("..\\secret", out), STATION_ERR_NO_ANSWER);
  EXPECT_EQ(model.ReadFile("../secret", out), STATION_ERR_NO_ANSWER);
  std::filesystem::remove_all(dir);
}

}  // namespace
