#pragma once
// The pseudo-random generator of the C run time that the shared settings
// store and the password file were first written with. Its exact sequence is
// part of the stored files (the store's key tables are drawn from it), so it is
// reproduced here rather than taken from the platform's rand().
#include <cstdint>

namespace hostcore {

class MsvcRand {
public:
  explicit MsvcRand(uint32_t seed = 1) : state_(seed) {}
  void seed(uint32_t s) { state_ = s; }
  // 0 .. 32767
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

private:
  uint32_t state_;
};

}  // namespace hostcore
