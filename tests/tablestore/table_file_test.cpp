// The table and memo file layouts, byte for byte.
#include <string>

#include "store_fixture.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

using TableFileTest = StoreTest;

// Turns bytes into digits so that a mismatch can be read in the test output. The unsigned char
// matters: a signed byte such as 0xd2 would be negative and index before the digits.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

TEST_F(TableFileTest, EmptyTwoFieldTableIs99Bytes) {
  makeTable("data", {{"data", "c", 210, 0}, {"fieldn", "c", 3, 0}});
  DBCLOSEALL();
  const std::string bytes = withoutDate(readFile("data.dbf"));
  ASSERT_EQ(bytes.size(), 99u);
  // The header length 0x62 is 98, from 32 + 2 * 32 + 2, and the end mark makes 99 bytes. The
  // record length 0xd6 is 214: 1 + 210 + 3.
  std::string expected = std::string("\x03\0\0\0", 4) + std::string("\0\0\0\0", 4) + std::string("\x62\x00\xd6\x00", 4) +
                         std::string(20, '\0');
  expected += std::string("DATA\0\0\0\0\0\0\0C\0\0\0\0\xd2\0", 18) + std::string(14, '\0');
  expected += std::string("FIELDN\0\0\0\0\0C\0\0\0\0\x03\0", 18) + std::string(14, '\0');
  expected += std::string("\x0d\x00\x1a", 3);
  EXPECT_EQ(hex(bytes), hex(expected));
}

}  // namespace
}  // namespace av::testing
