#pragma once
// The sensor and unit tables of the test package, loaded once per suite, for
// the tests that read events as the module does.
#include <gtest/gtest.h>

#include "modkit/sensor_tables.h"

namespace logbook::fixtures {

class WithTables : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    modkit::SensorTable::Builder sb;
    ASSERT_TRUE(sb.AddPackage(LOGBOOK_TABLES_TPF));
    sensors_ = new modkit::SensorTable(std::move(sb).Build());
    modkit::UnitTable::Builder ub;
    ASSERT_TRUE(ub.AddPackage(LOGBOOK_TABLES_TPF));
    units_ = new modkit::UnitTable(std::move(ub).Build());
  }
  static void TearDownTestSuite() {
    delete sensors_;
    delete units_;
    sensors_ = nullptr;
    units_ = nullptr;
  }
  static inline modkit::SensorTable* sensors_ = nullptr;
  static inline modkit::UnitTable* units_ = nullptr;
};

}  // namespace logbook::fixtures
