// The classic C runtime's pseudo-random generator (values 0..32767), the
// same on every build, so one seed gives the same LED test grid everywhere.
#pragma once

#include <cstdint>

class TCrtRandom {
 public:
  static constexpr int kMax = 32767;

  void Seed(std::uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_ = 1;
};
