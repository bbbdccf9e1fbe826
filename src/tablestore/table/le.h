// Little-endian integers in byte buffers: the only byte order of the table, memo and index files.
#pragma once

#include <cstdint>

namespace av {

inline void putLe16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

inline void putLe32(unsigned char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>((v >> (8 * k)) & 0xFF);
}

inline uint32_t getLe16(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t getLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The same on char buffers (the index's pages and entries).
inline void putLe16(char* p, uint32_t v) { putLe16(reinterpret_cast<unsigned char*>(p), v); }
inline void putLe32(char* p, uint32_t v) { putLe32(reinterpret_cast<unsigned char*>(p), v); }
inline uint32_t getLe16(const char* p) { return getLe16(reinterpret_cast<const unsigned char*>(p)); }
inline uint32_t getLe32(const char* p) { return getLe32(reinterpret_cast<const unsigned char*>(p)); }

}  // namespace av
