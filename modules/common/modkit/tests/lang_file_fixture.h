#pragma once
// A language file of the test's own in a fresh temporary folder, written
// whole by each test; the folder goes with the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/folders.h"

namespace modkit::test {

class LangFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("langtest");
    file_ = dir_ / "VEL2_LANG.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::filesystem::path dir_, file_;
};

}  // namespace modkit::test
