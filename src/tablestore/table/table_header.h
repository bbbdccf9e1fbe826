// The header of a dBASE table file (.dbf) as bytes, and the fields it describes. Pure functions:
// no file is touched here.
//
//   OFFSET   SIZE  DESCRIPTION
//   0        1     version: 0x03, or 0x83 with a memo field
//   1        3     date of the last update: year - 1900, month, day
//   4        4     number of records (the count is taken from the file length on open)
//   8        2     header length = 32 + 32 * fields + 2
//   10       2     record length = 1 + the sum of the widths
//   12       20    zero
//   32       32*n  field descriptors: name (11, zero-filled), type, 4 zero, width, decimals, 14 zero
//   32+32n   2     0x0D 0x00
//   header   R*N   the records: deletion flag (" " or "*"), then the fields at their widths
//   end      1     0x1A
//
// So an empty table of n fields is 32 + 32n + 3 bytes. A C field's width takes both bytes 16 and 17
// (low byte first), so C fields reach 65,535 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace av {

struct FieldDef {
  std::string name;
  std::string type;  // the first letter counts, in any case
  int width = 0;
  int decimals = 0;
};

struct Field {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // 'C', 'N' or 'M' (other letters of foreign files read as C)
  int width = 0;
  int decimals = 0;
  int offset = 0;  // in the record, after the deletion flag
};

constexpr int kHeaderPrefix = 32;
constexpr int kDescriptorSize = 32;
constexpr int kHeaderTerminator = 2;  // 0x0D 0x00

// A field name in its stored form: leading blanks, tabs, CR and LF dropped, upper case, at most 10
// bytes, no trailing blanks.
std::string normaliseName(std::string_view raw);
// Field definitions checked and brought to their stored form; false when one is refused.
bool normaliseFields(const std::vector<FieldDef>& defs, std::vector<Field>* out);

struct CalendarDate {
  int year;   // e.g. 2024
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// What the 32-byte prefix says, apart from its date.
struct HeaderPrefix {
  unsigned char version = 0x03;
  int64_t count = 0;
  int headerLength = 0;
  int recordLength = 0;
};

std::array<unsigned char, kHeaderPrefix> encodePrefix(const HeaderPrefix& prefix, const CalendarDate& date);
HeaderPrefix decodePrefix(const unsigned char* bytes);  // kHeaderPrefix bytes

// The descriptors of the fields, the terminator 0x0D 0x00 and the end-of-file mark 0x1A: what
// follows the prefix in an empty table.
std::vector<unsigned char> encodeDescriptors(const std::vector<Field>& fields);
// The fields (offsets not set) of the descriptors in bytes, up to the terminator. An F field reads as
// N, a C field's width from both bytes. False when the bytes end before a terminator.
bool decodeDescriptors(const unsigned char* bytes, size_t n, std::vector<Field>* fields);

}  // namespace av
