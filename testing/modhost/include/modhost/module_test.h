#pragma once
// GoogleTest fixture for module tests: one harness per test, and whatever the
// harness saw go wrong (an unexpected message box, a scripted answer left
// over, a wait never ended) fails the test at its end.
#include <gtest/gtest.h>

#include "modhost/module_harness.h"

namespace modhost {

class ModuleTest : public ::testing::Test {
protected:
  void TearDown() override { ExpectNoProblems(); }
  void ExpectNoProblems() {
    for (const auto& p : harness.TakeProblems()) ADD_FAILURE() << p;
  }

  ModuleHarness harness;
};

}  // namespace modhost
