// A random number generator and the few functions of real numbers that clustering and layout need,
// written with + - * / and sqrt only, so that they give the same bits under every C runtime (the
// library's exp, sin and cos may differ in their last bit between glibc and mingw-w64's runtime).
#pragma once

#include <cstdint>

namespace av::maps {

// SplitMix64: a small generator whose sequence depends on the seed alone.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // REQUIRES: n > 0. A number in 0 .. n-1.
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }

  // A number in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

// e to the power x for x <= 0 (0 below -700): the series of exp(x / 1024), squared ten times.
double exactExp(double x);

// The cosine and sine of an angle in radians, by their series after reducing the angle to
// -pi/4 .. pi/4.
struct CosSin {
  double cos = 1;
  double sin = 0;
};
CosSin exactCosSin(double angle);

}  // namespace av::maps
