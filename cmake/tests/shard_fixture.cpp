// A GoogleTest program whose cases end every way a case can: the shard
// runner's test drives it. SHARD_FIXTURE selects the misbehaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool Mode(const char* what) {
  const char* m = std::getenv("SHARD_FIXTURE");
  return m && std::string(m).find(what) != std::string::npos;
}

TEST(Shard, Passes) { SUCCEED(); }

TEST(Shard, Fails) {
  if (Mode("pass")) return;
  ADD_FAILURE() << "the expected failure";
}

TEST(Shard, Skips) { GTEST_SKIP() << "nothing to do here"; }

TEST(Shard, HangsOrCrashes) {
  if (Mode("hang")) std::this_thread::sleep_for(std::chrono::seconds(60));
  if (Mode("crash")) std::abort();
}

TEST(Shard, After) { SUCCEED(); }

class Param : public ::testing::TestWithParam<int> {};
TEST_P(Param, Even) {
  if (Mode("pass")) return;
  EXPECT_EQ(GetParam() % 2, 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, Param, ::testing::Values(2, 3));

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A fault found only at exit, as a leak check reports it.
  if (Mode("exit")) return 23;
  return result;
}
