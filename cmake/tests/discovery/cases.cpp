// Cases that pass, skip, and (built with DISCOVERY_FAULT) fail.
#include <gtest/gtest.h>

TEST(Discovery, Passes) {
#ifdef DISCOVERY_FAULT
  ADD_FAILURE() << "the fault introduced since the last run";
#endif
}

TEST(Discovery, Skips) { GTEST_SKIP() << "the reason it cannot run"; }
