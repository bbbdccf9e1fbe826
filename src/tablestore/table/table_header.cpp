/*
 * Converts field definitions and header values to the bytes of a table file's header and back.
 * Definitions go through normaliseFields, which yields stored names, widths and offsets, and
 * encodePrefix and encodeDescriptors lay the results out as bytes. Reading goes through
 * decodePrefix and decodeDescriptors, which return what the bytes say without checking one value
 * against another. No state is kept between calls.
 */
#include "tablestore/table/table_header.h"

#include <algorithm>
#include <cstring>

#include "tablestore/table/le.h"
#include "tablestore/text.h"

namespace av {

namespace {

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Expects a full 32-byte descriptor at p. The name ends at the first zero byte or after 11 bytes.
Field decodeField(const unsigned char* p) {
  Field f;
  size_t len = 0;
  while (len < 11 && p[len] != 0) ++len;
  f.name = normaliseName(std::string_view(reinterpret_cast<const char*>(p), len));
  f.type = upperByte(static_cast<char>(p[11]));
  if (f.type == 'C') {
    // Low byte first: bytes 44 and 1 give 44 + 256 * 1 = 300.
    f.width = p[16] + 256 * p[17];
  } else {
    f.width = p[16];
    f.decimals = (f.type == 'N' || f.type == 'F') ? p[17] : 0;
    if (f.type == 'F') f.type = 'N';
  }
  return f;
}

}  // namespace

std::string normaliseName(std::string_view raw) {
  size_t p = 0;
  while (p < raw.size() && isLeadingSpace(raw[p])) ++p;
  std::string name;
  for (; p < raw.size(); ++p) name.push_back(upperByte(raw[p]));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // The cut can leave an inner blank at the end, so blanks are trimmed again: "CUSTOMER  X" is cut
  // to "CUSTOMER  " and stored as "CUSTOMER".
  if (name.size() > 10) name.resize(10);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// On false, out still holds the fields accepted before the refused one.
bool normaliseFields(const std::vector<FieldDef>& defs, std::vector<Field>* out) {
  out->clear();
  // Byte 0 of a record is the deletion flag, so widths 10 and 8 give offsets 1 and 11.
  int offset = 1;
  for (const FieldDef& d : defs) {
    Field f;
    f.name = normaliseName(d.name);
    if (f.name.empty() || d.type.empty()) return false;
    f.type = upperByte(d.type[0]);
    f.width = d.width;
    f.decimals = 0;
    switch (f.type) {
      case 'C':
        if (f.width < 0 || f.width > 65535) return false;
        break;
      case 'N':
        if (f.width < 1 || f.width > 255 || d.decimals < 0 || d.decimals >= f.width) return false;
        f.decimals = d.decimals;
        break;
      case 'M':
        f.width = 10;
        break;
      default:
        return false;
    }
    f.offset = offset;
    offset += f.width;
    out->push_back(f);
  }
  return true;
}

std::array<unsigned char, kHeaderPrefix> encodePrefix(const HeaderPrefix& prefix, const CalendarDate& date) {
  std::array<unsigned char, kHeaderPrefix> h{};
  h[0] = prefix.version;
  // The year must fit one byte: 2024 is stored as 124.
  h[1] = static_cast<unsigned char>((date.year - 1900) & 0xFF);
  h[2] = static_cast<unsigned char>(date.month);
  h[3] = static_cast<unsigned char>(date.day);
  putLe32(h.data() + 4, static_cast<uint32_t>(prefix.count));
  putLe16(h.data() + 8, static_cast<uint32_t>(prefix.headerLength));
  putLe16(h.data() + 10, static_cast<uint32_t>(prefix.recordLength));
  return h;
}

HeaderPrefix decodePrefix(const unsigned char* bytes) {
  HeaderPrefix prefix;
  prefix.version = bytes[0];
  prefix.count = getLe32(bytes + 4);
  prefix.headerLength = static_cast<int>(getLe16(bytes + 8));
  prefix.recordLength = static_cast<int>(getLe16(bytes + 10));
  return prefix;
}

std::vector<unsigned char> encodeDescriptors(const std::vector<Field>& fields) {
  std::vector<unsigned char> d(kDescriptorSize * fields.size() + kHeaderTerminator + 1, 0);
  for (size_t k = 0; k < fields.size(); ++k) {
    unsigned char* p = d.data() + kDescriptorSize * k;
    const Field& f = fields[k];
    // At most 10 bytes are copied, so byte 10 stays zero and ends the name for decodeField.
    std::memcpy(p, f.name.data(), std::min<size_t>(f.name.size(), 10));
    p[11] = static_cast<unsigned char>(f.type);
    if (f.type == 'C') {
      p[16] = static_cast<unsigned char>(f.width % 256);
      p[17] = static_cast<unsigned char>(f.width / 256);
    } else {
      p[16] = static_cast<unsigned char>(f.width);
      p[17] = static_cast<unsigned char>(f.decimals);
    }
  }
  const size_t end = kDescriptorSize * fields.size();
  d[end] = 0x0D;
  d[end + 1] = 0x00;
  d[end + 2] = 0x1A;
  return d;
}

bool decodeDescriptors(const unsigned char* bytes, size_t n, std::vector<Field>* fields) {
  fields->clear();
  for (size_t k = 0; k < n; k += kDescriptorSize) {
    // Tested before the length, because a terminator needs no 32 bytes after it: with two fields
    // and n = 66 it stands at k = 64, with 2 bytes left.
    if (bytes[k] == 0x0D) return true;
    if (k + kDescriptorSize > n) break;
    fields->push_back(decodeField(bytes + k));
  }
  return false;
}

}  // namespace av
