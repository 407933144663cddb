#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corehelp/web_bstr.h"

namespace webtest {

// A BSTR the test owns.
class Bstr {
public:
  Bstr() = default;
  explicit Bstr(const char16_t* s) : b_(SysAllocString(s)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR* out() { SysFreeString(b_); b_ = nullptr; return &b_; }
  std::u16string str() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }

private:
  BSTR b_ = nullptr;
};

inline std::u16string take(BSTR& b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  b = nullptr;
  return s;
}

// Every test gets its own data folder (the web settings live there) and no
// inherited trust-store override.
class WebTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dataDir;
};

}  // namespace webtest
