// An index entry in memory: 20 bytes, the first 8 key bytes as a big-endian word (so that one
// integer comparison orders them), the record number, and the place of the rest of the key in an
// arena. The arena holds only the bytes after the eighth, without trailing blanks; comparisons treat
// the missing tail as blanks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace av::index_entry {

constexpr int kPrefixBytes = 8;
constexpr uint64_t kEightBlanks = 0x2020202020202020ULL;

// The first 8 bytes of a key (blank-filled) as a big-endian word.
inline uint64_t prefixWord(const char* key, size_t len) {
  unsigned char b[kPrefixBytes];
  std::memset(b, ' ', sizeof b);
  std::memcpy(b, key, std::min(len, sizeof b));
  uint64_t w = 0;
  for (unsigned char c : b) w = (w << 8) | c;  // compiles to a load and a byte swap
  return w;
}

// The length without trailing blanks; keys are mostly blank at the end, so blanks go 8 at a time.
inline size_t trimmedLength(const char* key, size_t len) {
  while (len >= 8) {
    uint64_t w;
    std::memcpy(&w, key + len - 8, 8);
    if (w != kEightBlanks) break;
    len -= 8;
  }
  while (len > 0 && key[len - 1] == ' ') --len;
  return len;
}

// Compares a against b where the shorter is taken as blank-filled to the longer's length.
inline int compareBlankPadded(const char* a, size_t la, const char* b, size_t lb) {
  size_t m = std::min(la, lb);
  if (m > 0) {
    int c = std::memcmp(a, b, m);
    if (c != 0) return c;
  }
  for (size_t i = m; i < la; ++i)
    if (a[i] != ' ') return uint8_t(a[i]) < uint8_t(' ') ? -1 : 1;
  for (size_t i = m; i < lb; ++i)
    if (b[i] != ' ') return uint8_t(b[i]) < uint8_t(' ') ? 1 : -1;
  return 0;
}

struct Entry {
  uint32_t wordHi;
  uint32_t wordLo;
  uint32_t recno;
  uint32_t tailLo;   // arena offset, low 32 bits
  uint16_t tailHi;   // arena offset, high 16 bits
  uint16_t tailLen;  // key bytes after the eighth, trailing blanks removed

  uint64_t word() const { return (uint64_t(wordHi) << 32) | wordLo; }
  uint64_t tailOffset() const { return (uint64_t(tailHi) << 32) | tailLo; }
};
static_assert(sizeof(Entry) == 20, "index entries must stay compact");

// A key outside the arena (a search argument), in the same shape as an entry.
struct Probe {
  uint64_t word;
  const char* tail;
  size_t tailLen;
};

}  // namespace av::index_entry
