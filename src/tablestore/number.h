// A number: an integer (64-bit) or a floating value, with the width and decimals that only STR reads.
// Arithmetic and comparison use the value alone; + and - give the result its width by the value's size.
#pragma once

#include <cstdint>
#include <string_view>

#include "tablestore/text.h"

namespace av {

struct Number {
  bool isFloat = false;
  int64_t i = 0;
  double f = 0.0;
  int width = 10;
  int decimals = 0;

  Number() = default;
  // An integer constant of the program: width 10 (20 when the value needs it), no decimals.
  Number(int64_t v) : i(v), width(widthFor(static_cast<double>(v))) {}  // NOLINT(google-explicit-constructor)
  Number(int v) : Number(static_cast<int64_t>(v)) {}                    // NOLINT(google-explicit-constructor)

  static Number integer(int64_t v, int width, int decimals = 0);
  static Number floating(double v, int width, int decimals);

  double value() const { return isFloat ? f : static_cast<double>(i); }
  // The value as an integer, a floating value rounded half away from zero.
  int64_t asInt() const;

  // 10, or 20 when v is above 9999999999 or below -999999999.
  static int widthFor(double v);
};

Number operator+(const Number& a, const Number& b);
Number operator-(const Number& a, const Number& b);
bool operator==(const Number& a, const Number& b);
bool operator!=(const Number& a, const Number& b);
bool operator<(const Number& a, const Number& b);
bool operator>(const Number& a, const Number& b);
bool operator<=(const Number& a, const Number& b);
bool operator>=(const Number& a, const Number& b);

// The number that s begins with, with the width and decimals that its text gives.
Number VAL(std::string_view s);
// The text of n in its own width and decimals, right-aligned; asterisks when it does not fit.
Text STR(const Number& n);

// The value rounded to `decimals` (halves away from zero), right-aligned in `width` characters with
// "." and exactly `decimals` digits at the end when decimals > 0. When it does not fit, `width`
// asterisks and *overflow (when given) set true. Shared by STR and numeric table fields.
Text layoutNumber(const Number& n, int width, int decimals, bool* overflow = nullptr);

}  // namespace av
