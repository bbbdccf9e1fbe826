/*
 * Reads, adds, compares and lays out numbers that carry a display width and decimals beside their
 * value. VAL turns a text into an integer or floating Number and takes both measures from the
 * shape of the text. The operators go through two helpers, one for sums and one for comparisons,
 * which stay in 64-bit integers until an operand is floating. STR works out the full length and
 * leaves rounding, padding and the asterisks of a misfit to layoutNumber.
 */
#include "tablestore/number.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace av {

namespace {

// Digits with at most one point as the nearest double; 0 when out of range. from_chars where the
// C++ library has its floating form; elsewhere (libc++ on macOS, and the portable build) strtod,
// which reads such digits the same way in the "C" locale that the program never changes.
double decimalValue(const std::string& text) {
#if defined(__cpp_lib_to_chars) && !defined(ARCVANE_PORTABLE_POSIX)
  double v = 0.0;
  // An out-of-range result leaves v as it was, so the 0.0 above is what the caller gets.
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
#else
  // strtod does not clear errno, so an old ERANGE would turn a good value into 0.
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  return errno == ERANGE ? 0.0 : v;
#endif
}

}  // namespace

// The negative limit has one digit fewer because the sign takes a column: -999999999 already fills
// 10.
int Number::widthFor(double v) { return (v > 9999999999.0 || v < -999999999.0) ? 20 : 10; }

Number Number::integer(int64_t v, int width, int decimals) {
  Number n;
  n.i = v;
  n.width = width;
  n.decimals = decimals;
  return n;
}

Number Number::floating(double v, int width, int decimals) {
  Number n;
  n.isFloat = true;
  n.f = v;
  n.width = width;
  n.decimals = decimals;
  return n;
}

int64_t Number::asInt() const {
  if (!isFloat) return i;
  return static_cast<int64_t>(std::round(f));
}

static Number arithmetic(const Number& a, const Number& b, int sign) {
  if (!a.isFloat && !b.isFloat) {
    const int64_t r = sign > 0 ? a.i + b.i : a.i - b.i;
    return Number::integer(r, Number::widthFor(static_cast<double>(r)));
  }
  const double r = sign > 0 ? a.value() + b.value() : a.value() - b.value();
  // The longer fraction wins: 1.5 + 2.25 gives 3.75 with two decimals.
  const int d = a.decimals > b.decimals ? a.decimals : b.decimals;
  return Number::floating(r, Number::widthFor(r), d);
}

Number operator+(const Number& a, const Number& b) { return arithmetic(a, b, 1); }
Number operator-(const Number& a, const Number& b) { return arithmetic(a, b, -1); }

static int compareValues(const Number& a, const Number& b) {
  // Two integers are compared exactly; as doubles, neighbours above 2^53 could come out equal.
  if (!a.isFloat && !b.isFloat) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  const double x = a.value();
  const double y = b.value();
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool operator==(const Number& a, const Number& b) { return compareValues(a, b) == 0; }
bool operator!=(const Number& a, const Number& b) { return compareValues(a, b) != 0; }
bool operator<(const Number& a, const Number& b) { return compareValues(a, b) < 0; }
bool operator>(const Number& a, const Number& b) { return compareValues(a, b) > 0; }
bool operator<=(const Number& a, const Number& b) { return compareValues(a, b) <= 0; }
bool operator>=(const Number& a, const Number& b) { return compareValues(a, b) >= 0; }

// The decimal digits as a 64-bit integer (negated after "-"); false when it is out of range.
static bool integerValue(const std::string& digits, bool negative, int64_t* out) {
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  for (char c : digits) {
    const uint64_t d = uint64_t(c - '0');
    // Tested before multiplying, so v never passes the limit: after 922337203685477580 a positive
    // number may take a 7 but not an 8.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = negative ? int64_t(0 - v) : int64_t(v);
  return true;
}

Number VAL(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
  // A point anywhere after the leading blanks makes the result floating, even behind other
  // characters: "12 a.b" gives 12.0, width 4, one decimal.
  const size_t dot = s.find('.', p);
  const bool hasPoint = dot != std::string_view::npos;

  size_t q = p;
  bool negative = false;
  if (q < s.size() && (s[q] == '+' || s[q] == '-')) {
    negative = s[q] == '-';
    ++q;
  }
  std::string digits;
  while (q < s.size() && s[q] >= '0' && s[q] <= '9') digits += s[q++];
  std::string fraction;
  if (q < s.size() && s[q] == '.') {
    ++q;
    while (q < s.size() && s[q] >= '0' && s[q] <= '9') fraction += s[q++];
  }

  Number n;
  // Blanks and sign count towards the width: " 12.50" gives width 3 and two decimals, which STR
  // lays out in the same 6 characters.
  const size_t firstDot = s.find('.');
  n.decimals = firstDot == std::string_view::npos ? 0 : static_cast<int>(s.size() - firstDot - 1);
  int width = firstDot == std::string_view::npos ? static_cast<int>(s.size()) : static_cast<int>(firstDot);
  // Leaves room for the zero that layoutNumber writes before the point, so ".5" comes back as
  // "0.5".
  if (width < 1 && firstDot != std::string_view::npos) width = 1;

  if (hasPoint) {
    double v = 0.0;
    if (!digits.empty() || !fraction.empty()) {
      v = decimalValue((digits.empty() ? "0" : digits) + "." + (fraction.empty() ? "0" : fraction));
    }
    if (negative) v = -v;
    n.isFloat = true;
    n.f = v;
  } else if (!integerValue(digits, negative, &n.i)) {
    // Digits beyond the 64-bit range: keep the value approximately rather than cut digits off.
    n.isFloat = true;
    const double v = decimalValue(std::string(digits));
    n.f = negative ? -v : v;
  }
  if (width > 10) width = Number::widthFor(n.value());
  n.width = width;
  return n;
}

Text layoutNumber(const Number& n, int width, int decimals, bool* overflow) {
  if (overflow) *overflow = false;
  std::string body;
  if (!n.isFloat && decimals == 0) {
    body = std::to_string(n.i);
  } else {
    const double scale = std::pow(10.0, decimals);
    double v = n.value();
    // 0.125 at two decimals becomes 12.5, then 13, then 0.13; to_chars alone would round the tie
    // to 0.12.
    double r = std::round(std::fabs(v) * scale) / scale;  // halves away from zero
    // to_chars is independent of the locale; a value too long for the buffer cannot fit any width.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, decimals);
    body = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string(sizeof buf, '*');
    // A value that rounds to zero loses its sign: -0.004 at two decimals is "0.00".
    bool isZero = true;
    for (char c : body)
      if (c >= '1' && c <= '9') isZero = false;
    if (v < 0 && !isZero) body = "-" + body;
  }
  if (width < 0) width = 0;
  // Infinity and NaN need their own test, since their short texts could fit the width.
  if (static_cast<int>(body.size()) > width || !std::isfinite(n.value())) {
    if (overflow) *overflow = true;
    return Text(static_cast<size_t>(width), '*');
  }
  return Text(static_cast<size_t>(width) - body.size(), ' ') + body;
}

Text STR(const Number& n) {
  int w = n.width > 90 ? 90 : n.width;
  const int d = n.decimals;
  // The width covers only the part before the point: width 10 with two decimals makes 13
  // characters.
  const int len = d == 0 ? w : w + 1 + d;
  return layoutNumber(n, len, d);
}

}  // namespace av
