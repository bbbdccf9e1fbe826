// Text helpers: a text is a std::string of 8-bit bytes, never converted between character sets.
// Positions count bytes from 1 (SUBSTR, AT, RAT); upper and lower case exist only for A-Z and a-z.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace av {

using Text = std::string;

// s without its trailing blanks (byte 32 only).
Text TRIM(std::string_view s);
// TRIM without a copy: the part of s before its trailing blanks.
inline std::string_view trimmedView(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}
// s without its leading blanks, tabs, line feeds and carriage returns.
Text LTRIM(std::string_view s);
// The part of s from 1-based start (0 acts as 1, negative counts from the end), at most count bytes.
Text SUBSTR(std::string_view s, int64_t start);
Text SUBSTR(std::string_view s, int64_t start, int64_t count);
// 1-based position of the first (AT) or last (RAT) occurrence of needle in s; 0 when absent or empty.
int64_t AT(std::string_view needle, std::string_view s);
int64_t RAT(std::string_view needle, std::string_view s);
// s with every non-overlapping occurrence of search, scanned from the left, replaced by replace.
Text STRTRAN(std::string_view s, std::string_view search, std::string_view replace);
// One byte in upper or lower case (only a-z and A-Z change), without branches so that loops over
// them become vector code; UPPER and LOWER apply them to every byte.
inline char upperByte(char c) { return static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0)); }
inline char lowerByte(char c) { return static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0)); }
Text UPPER(std::string_view s);
Text LOWER(std::string_view s);
// a and b are the same text but for the case of their letters a-z and A-Z.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// n blanks; empty when n is 0 or less.
Text SPACE(int64_t n);
inline int64_t LEN(std::string_view s) { return static_cast<int64_t>(s.size()); }

// The `=` operator on texts: b is empty, or b is a prefix of a.
bool looseEqual(std::string_view a, std::string_view b);
// The ordering operators and `!=`: unsigned bytes over the shorter length, then a shorter a is less.
int looseCompare(std::string_view a, std::string_view b);
// The `==` operator: same length, same bytes.
inline bool exactEqual(std::string_view a, std::string_view b) { return a == b; }
// The `$` operator: a occurs in b; an empty a occurs nowhere.
inline bool contains(std::string_view a, std::string_view b) { return AT(a, b) > 0; }

inline bool looseLess(std::string_view a, std::string_view b) { return looseCompare(a, b) < 0; }
inline bool looseGreater(std::string_view a, std::string_view b) { return looseCompare(a, b) > 0; }
inline bool looseNotEqual(std::string_view a, std::string_view b) { return !looseEqual(a, b); }

}  // namespace av
