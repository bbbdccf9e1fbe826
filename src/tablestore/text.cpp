/*
 * Text functions that count positions from 1 and use 0 for not found. They work on single bytes,
 * take views and leave their arguments unchanged.
 */
#include "tablestore/text.h"

#include <cstring>

namespace av {

// Removes only blanks, and only at the end; tabs and line breaks stay.
Text TRIM(std::string_view s) {
  // Fields are mostly blank at the end: blanks are passed over eight at a time.
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t n = s.size();
  while (n >= 8 && std::memcmp(s.data() + n - 8, kBlanks, 8) == 0) n -= 8;
  while (n > 0 && s[n - 1] == ' ') --n;
  return Text(s.substr(0, n));
}

Text LTRIM(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return Text(s.substr(i));
}

// Turns a position counted from 1 into an offset. Negative values count from the end: for length
// 6, -2 gives 4 and -9 is held at 0. Zero acts like 1.
static size_t substrOffset(std::string_view s, int64_t start) {
  const int64_t len = static_cast<int64_t>(s.size());
  if (start >= 1) return static_cast<size_t>(start - 1);
  if (start == 0) return 0;
  const int64_t o = len + start;
  return o < 0 ? 0 : static_cast<size_t>(o);
}

Text SUBSTR(std::string_view s, int64_t start) {
  const size_t o = substrOffset(s, start);
  if (o >= s.size()) return Text();
  return Text(s.substr(o));
}

Text SUBSTR(std::string_view s, int64_t start, int64_t count) {
  const size_t o = substrOffset(s, start);
  if (o >= s.size() || count <= 0) return Text();
  size_t k = s.size() - o;
  // Compares with what is left instead of adding to the offset, so a huge count cannot overflow.
  if (static_cast<uint64_t>(count) < k) k = static_cast<size_t>(count);
  return Text(s.substr(o, k));
}

// An empty needle gives 0, although find would report a match at the start.
int64_t AT(std::string_view needle, std::string_view s) {
  if (needle.empty() || needle.size() > s.size()) return 0;
  const size_t p = s.find(needle);
  return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

int64_t RAT(std::string_view needle, std::string_view s) {
  if (needle.empty() || needle.size() > s.size()) return 0;
  const size_t p = s.rfind(needle);
  return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

// The search resumes behind each hit in the source, so inserted text is not searched again: "aaa"
// with "aa" replaced by "b" gives "ba".
Text STRTRAN(std::string_view s, std::string_view search, std::string_view replace) {
  if (search.empty() || search.size() > s.size()) return Text(s);
  Text out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = s.find(search, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.data() + pos, hit - pos);
    out.append(replace.data(), replace.size());
    pos = hit + search.size();
  }
  out.append(s.data() + pos, s.size() - pos);
  return out;
}

Text UPPER(std::string_view s) {
  Text out(s);
  for (char& c : out) c = upperByte(c);
  return out;
}

Text LOWER(std::string_view s) {
  Text out(s);
  for (char& c : out) c = lowerByte(c);
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerByte(a[i]) != lowerByte(b[i])) return false;
  }
  return true;
}

Text SPACE(int64_t n) { return n <= 0 ? Text() : Text(static_cast<size_t>(n), ' '); }

// True when a begins with b, so the order matters: "ABC" matches "AB", but not the reverse. An
// empty b matches everything.
bool looseEqual(std::string_view a, std::string_view b) {
  return b.size() <= a.size() && a.compare(0, b.size(), b) == 0;
}

// Bytes compare as unsigned, so those above 127 sort after ASCII. Extra length in a is ignored:
// "ABC" against "AB" gives 0, "AB" against "ABC" gives -1.
int looseCompare(std::string_view a, std::string_view b) {
  const size_t m = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < m; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : 0;
}

}  // namespace av
