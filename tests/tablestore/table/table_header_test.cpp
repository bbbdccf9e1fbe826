// The table header codec, byte for byte: the prefix, the field descriptors and what a foreign
// header's descriptors read as.
#include "tablestore/table/table_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace av {
namespace {

// Decimals default to 0, so that only a numeric field that has them needs to name them.
Field field(const std::string& name, char type, int width, int decimals = 0) {
  Field f;
  f.name = name;
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

TEST(TableHeader, PrefixHoldsVersionDateCountAndLengthsLowByteFirst) {
  HeaderPrefix p;
  p.version = 0x83;
  p.count = 0x01020304;
  p.headerLength = 0x0162;
  p.recordLength = 0x0111;
  // The year is stored as years since 1900, so 2024 becomes 124. The numbers have different digits
  // in their bytes, so a swapped order shows: 0x01020304 must come out as 04 03 02 01.
  const auto bytes = encodePrefix(p, CalendarDate{2024, 3, 5});
  const std::vector<unsigned char> want = {0x83, 124, 3, 5, 0x04, 0x03, 0x02, 0x01, 0x62, 0x01, 0x11, 0x01};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12), want);
  for (size_t k = 12; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], 0) << k;

  const HeaderPrefix back = decodePrefix(bytes.data());
  EXPECT_EQ(back.version, 0x83);
  EXPECT_EQ(back.count, 0x01020304);
  EXPECT_EQ(back.headerLength, 0x0162);
  EXPECT_EQ(back.recordLength, 0x0111);
}

TEST(TableHeader, DescriptorsHoldNameTypeWidthAndDecimalsThenTheTerminator) {
  // The 300 does not fit one byte, and the ten-letter name leaves room for just one zero in the
  // 11-byte name slot.
  const std::vector<Field> fields = {field("NR", 'C', 8), field("CR", 'C', 300), field("PY", 'N', 9, 2),
                                     field("ABSTRACTXY", 'M', 10)};
  const std::vector<unsigned char> d = encodeDescriptors(fields);
  ASSERT_EQ(d.size(), 4u * kDescriptorSize + 3);
  const auto at = [&d](size_t field, size_t k) { return d[field * kDescriptorSize + k]; };
  // The explicit length 11 keeps the zeros in the expected text; without it the string would end
  // after "NR".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()), 11), std::string("NR\0\0\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(at(0, 11), 'C');
  EXPECT_EQ(at(0, 16), 8);
  EXPECT_EQ(at(0, 17), 0);
  // 300 is 1 * 256 + 44, so byte 16 holds 44 and byte 17 holds 1. For an N field byte 17 holds the
  // decimals instead, so a reader must know the type before it can read the width.
  EXPECT_EQ(at(1, 16), 300 % 256);  // a C width takes both bytes
  EXPECT_EQ(at(1, 17), 300 / 256);
  EXPECT_EQ(at(2, 11), 'N');
  EXPECT_EQ(at(2, 16), 9);
  EXPECT_EQ(at(2, 17), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[3 * kDescriptorSize]), 11), std::string("ABSTRACTXY\0", 11));
  EXPECT_EQ(at(3, 11), 'M');
  for (size_t f = 0; f < 4; ++f) {
    for (size_t k : {12u, 13u, 14u, 15u, 18u, 31u}) EXPECT_EQ(at(f, k), 0) << f << " " << k;
  }
  const size_t end = 4 * kDescriptorSize;
  EXPECT_EQ(d[end], 0x0D);
  EXPECT_EQ(d[end + 1], 0x00);
  EXPECT_EQ(d[end + 2], 0x1A);

  std::vector<Field> back;
  ASSERT_TRUE(decodeDescriptors(d.data(), d.size(), &back));
  ASSERT_EQ(back.size(), fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ(back[k].name, fields[k].name);
    EXPECT_EQ(back[k].type, fields[k].type);
    EXPECT_EQ(back[k].width, fields[k].width);
    EXPECT_EQ(back[k].decimals, fields[k].decimals);
  }
}

TEST(TableHeader, ForeignDescriptorsAndMissingTerminators) {
  std::vector<unsigned char> d(2 * kDescriptorSize + 1, 0);
  const std::string longName = "abcdefghijk";  // 11 bytes, no zero after it
  std::copy(longName.begin(), longName.end(), d.begin());
  d[11] = 'f';  // a float field of another program, in lower case
  d[16] = 12;
  d[17] = 3;
  // The second name starts with a blank, which decoding drops before it puts the name in upper
  // case.
  std::copy_n(" x", 2, d.begin() + kDescriptorSize);
  d[kDescriptorSize + 11] = 'D';  // a date field: its width from one byte, no decimals
  d[kDescriptorSize + 16] = 8;
  // Read as the high byte of a C width this 1 would give 264; for a D field it must change neither
  // width nor decimals.
  d[kDescriptorSize + 17] = 1;
  d[2 * kDescriptorSize] = 0x0D;

  std::vector<Field> fields;
  ASSERT_TRUE(decodeDescriptors(d.data(), d.size(), &fields));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "ABCDEFGHIJ");
  EXPECT_EQ(fields[0].type, 'N');
  EXPECT_EQ(fields[0].width, 12);
  EXPECT_EQ(fields[0].decimals, 3);
  EXPECT_EQ(fields[1].name, "X");
  EXPECT_EQ(fields[1].type, 'D');
  EXPECT_EQ(fields[1].width, 8);
  EXPECT_EQ(fields[1].decimals, 0);

  EXPECT_FALSE(decodeDescriptors(d.data(), 2 * kDescriptorSize, &fields));   // ends before the terminator
  EXPECT_FALSE(decodeDescriptors(d.data(), kDescriptorSize + 20, &fields));  // ends inside a descriptor
  // A failed call still replaces the list: the two fields from the first call are gone and the one
  // complete descriptor is there. Callers must go by the return value, not by whether the list is
  // empty.
  EXPECT_EQ(fields.size(), 1u);
}

TEST(TableHeader, NamesInTheirStoredForm) {
  EXPECT_EQ(normaliseName(" \t\r\nfreq "), "FREQ");
  // Fifteen letters are cut to the ten that fit a descriptor's name slot with a closing zero.
  EXPECT_EQ(normaliseName("field_name_long"), "FIELD_NAME");
  EXPECT_EQ(normaliseName("abcdefghi jk"), "ABCDEFGHI");  // cut to 10, then the trailing blank
  EXPECT_EQ(normaliseName("   "), "");
}

}  // namespace
}  // namespace av
