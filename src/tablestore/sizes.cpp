/*
 * Writes byte counts as short texts: one helper picks the unit, the other prints the count in it.
 * In a part-of-whole text the whole picks the unit for both numbers.
 */
#include "tablestore/sizes.h"

#include <cstdio>

namespace av {

namespace {

constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
constexpr int kLastUnit = 5;

// The unit that shows the count below 1000 after rounding to one decimal (0 for plain bytes).
int unitFor(int64_t bytes) {
  int unit = 0;
  double value = static_cast<double>(bytes);
  // The limit is 999.95 because one decimal would round anything just above it to 1000.0: 999,960
  // bytes read "1.0 MB", not "1000.0 KB".
  while (unit < kLastUnit && value >= 999.95) {
    value /= 1000.0;
    ++unit;
  }
  return unit;
}

std::string inUnit(int64_t bytes, int unit) {
  if (unit == 0) return std::to_string(bytes);
  double value = static_cast<double>(bytes);
  for (int i = 0; i < unit; ++i) value /= 1000.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

}  // namespace

std::string sizeText(int64_t bytes) {
  const int unit = unitFor(bytes);
  return inUnit(bytes, unit) + " " + kUnits[unit];
}

std::string sizeOfText(int64_t done, int64_t total) {
  if (total <= 0) return sizeText(done);
  const int unit = unitFor(total);
  const int64_t percent = static_cast<int64_t>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  return inUnit(done, unit) + " of " + inUnit(total, unit) + " " + kUnits[unit] + " (" + std::to_string(percent) + "%)";
}

}  // namespace av
