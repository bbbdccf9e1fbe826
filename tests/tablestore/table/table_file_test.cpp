// The table and memo file layouts, byte for byte.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/write_faults.h"
#include "tablestore/store_fixture.h"
#include "tablestore/io/os_file.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

using TableFileTest = StoreTest;

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// Today's date as a table header holds it: years since 1900, month, day.
std::string todayAsHeaderBytes() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {static_cast<char>(tm.tm_year), static_cast<char>(tm.tm_mon + 1), static_cast<char>(tm.tm_mday)};
}

TEST_F(TableFileTest, EmptyTwoFieldTableIs99Bytes) {
  makeTable("data", {{"data", "c", 210, 0}, {"fieldn", "c", 3, 0}});
  DBCLOSEALL();
  const std::string bytes = withoutDate(readFile("data.dbf"));
  ASSERT_EQ(bytes.size(), 99u);
  std::string expected = std::string("\x03\0\0\0", 4) + std::string("\0\0\0\0", 4) +
                         std::string("\x62\x00\xd6\x00", 4) + std::string(20, '\0');
  expected += std::string("DATA\0\0\0\0\0\0\0C\0\0\0\0\xd2\0", 18) + std::string(14, '\0');
  expected += std::string("FIELDN\0\0\0\0\0C\0\0\0\0\x03\0", 18) + std::string(14, '\0');
  expected += std::string("\x0d\x00\x1a", 3);
  EXPECT_EQ(hex(bytes), hex(expected));
}

}  // namespace
}  // namespace av::testing

namespace av::testing {
namespace {

TEST_F(TableFileTest, MemoTableHasVersion83AndA512ByteMemoHeader) {
  makeTable("rp", {{"nr", "c", 8, 0}, {"cs", "mem", 0, 0}});
  DBCLOSEALL();
  const std::string table = readFile("rp.dbf");
  ASSERT_GE(table.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(table[0]), 0x83);
  EXPECT_EQ(table[32 + 32 + 11], 'M');
  EXPECT_EQ(table[32 + 32 + 16], 10);
  const std::string memo = readFile("rp.dbt");
  std::string expected = std::string("\x01\0\0\0\0\x02\0\0Tarvosk", 15) + std::string(497, '\0');
  EXPECT_EQ(hex(memo), hex(expected));
}

// Memo texts of the given lengths written in turn into an empty memo file: where each starts, the
// next free block after it, and the file length.
TEST_F(TableFileTest, MemoBlocksAreAllocatedByTextLength) {
  struct Case {
    size_t length;
    int block;
    int nextFree;
  };
  const Case cases[] = {{510, 1, 2}, {511, 2, 3}, {512, 3, 5}, {1000, 5, 7}, {5, 7, 8}};
  makeTable("m", {{"t", "m", 0, 0}});
  size_t end = 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    DBAPPEND();
    const std::string text(c.length, static_cast<char>('a' + c.block));
    FIELDPUT("t", text);
    DBSKIP(0);
    EXPECT_EQ(FIELDTEXT("t"), text);
    const std::string memo = readFile("m.dbt");
    EXPECT_EQ(static_cast<unsigned char>(memo[0]), c.nextFree);
    const size_t start = static_cast<size_t>(c.block) * 512;
    end = start + c.length + 2;
    ASSERT_EQ(memo.size(), end);
    EXPECT_EQ(memo.substr(start, c.length), text);
    EXPECT_EQ(memo.substr(start + c.length), "\x1A\x1A");
  }
  DBCLOSEALL();
  const std::string table = readFile("m.dbf");
  const size_t header = 32 + 32 + 2;
  EXPECT_EQ(table.substr(header, 11), "          1");
  EXPECT_EQ(table.substr(header + 11 * 4, 11), "          7");
}

// Memo texts are collected before they are written: a file of more than one collection holds every
// text at its block with zeros between, texts read back in the run before and after the collections
// are written, appends after a reopen go on at the next free block, and a failed write of collected
// texts is the write error of the memo file.
TEST_F(TableFileTest, CollectedMemoTextsReachTheFileAndAFailedWriteIsRaised) {
  makeTable("m", {{"t", "m", 0, 0}});
  std::string model(512, '\0');
  uint32_t nextFree = 1;
  std::vector<std::string> texts;
  const auto add = [&](int k) {
    const std::string text(300 + (k * 37) % 900, static_cast<char>('A' + k % 26));
    DBAPPEND();
    FIELDPUT("t", text);
    // At the next free block, which moves on by (length + 512) / 512 blocks: a second 0x1A at the
    // end of a block lies where the next text begins.
    model.resize(nextFree * 512, '\0');
    model += text + "\x1A\x1A";
    nextFree += static_cast<uint32_t>((text.size() + 512) / 512);
    texts.push_back(text);
  };
  for (int k = 0; k < 3000; ++k) {
    add(k);
    if (k % 499 == 0) {
      DBGOTO(1 + k / 2);
      ASSERT_EQ(FIELDTEXT("t"), texts[static_cast<size_t>(k / 2)]) << k;
      DBGOTO(k + 1);
    }
  }
  DBCLOSEALL();
  DBUSEAREA("m");
  add(3000);
  DBCLOSEALL();
  std::string memo = readFile("m.dbt");
  model.replace(0, 15, std::string("\0\0\0\0\0\x02\0\0Tarvosk", 15));
  for (int i = 0; i < 4; ++i) model[static_cast<size_t>(i)] = static_cast<char>((nextFree >> (8 * i)) & 0xFF);
  ASSERT_EQ(memo.size(), model.size());  // the file ends right after the last text's 0x1A 0x1A
  EXPECT_TRUE(memo == model);
  DBUSEAREA("m");
  for (int r : {1, 1500, 3001}) {
    DBGOTO(r);
    EXPECT_EQ(FIELDTEXT("t"), texts[static_cast<size_t>(r - 1)]);
  }
  DBGOTO(2);
  FIELDPUT("t", "changed");
  DBSKIP();
  injectWriteFault(1, sys::diskFullError());
  DBGOTO(2);
  FIELDTEXT("t");  // the read writes the collected text first
  injectWriteFault(-1, 0);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: m.dbt");
}

// A table, its memo file and an index made again in the same run over the files made before keep
// those files' bytes only where the new content agrees: whether the new content is the same, shorter,
// longer or different, the files end byte for byte as when they are made where nothing was before.
TEST_F(TableFileTest, FilesMadeAgainEndAsFreshOnes) {
  // Rows k of the table "t": a text, a memo of varying length and an index on the text.
  const auto make = [](int rows, int variant) {
    makeTable("t", {{"c", "c", 40, 0}, {"m", "m", 0, 0}});
    for (int k = 1; k <= rows; ++k) {
      DBAPPEND();
      FIELDPUT("c", "row " + std::to_string((k * 7919 + variant) % 1000));
      if (k % 3 != 0)
        FIELDPUT("m", std::string(static_cast<size_t>(100 + (k + variant) % 700), static_cast<char>('a' + k % 26)));
    }
    DBCREATEINDEX("t", "c", [] { return FIELDTEXT("c"); });
    DBCLOSEALL();
    return readFile("t.dbf") + "|" + readFile("t.dbt") + "|" + readFile("t.ntx");
  };
  struct Case {
    int rows, variant;
  };
  const Case first{3000, 0};
  for (const Case again : {Case{3000, 0}, Case{1200, 0}, Case{5000, 0}, Case{3000, 1}, Case{0, 0}}) {
    SCOPED_TRACE(std::to_string(again.rows) + " rows, variant " + std::to_string(again.variant));
    for (const char* f : {"t.dbf", "t.dbt", "t.ntx"}) std::remove(f);
    const std::string fresh = make(again.rows, again.variant);
    for (const char* f : {"t.dbf", "t.dbt", "t.ntx"}) std::remove(f);
    make(first.rows, first.variant);
    const std::string remade = make(again.rows, again.variant);
    EXPECT_TRUE(remade == fresh) << remade.size() << " bytes against " << fresh.size();
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(TableFileTest, MemoReassignmentNeverReusesBlocksAndEmptyTextIsBlank) {
  makeTable("m", {{"t", "m", 0, 0}});
  DBAPPEND();
  FIELDPUT("t", std::string(1000, 'x'));
  FIELDPUT("t", "short");
  DBSKIP(0);
  EXPECT_EQ(FIELDTEXT("t"), "short");
  EXPECT_EQ(static_cast<unsigned char>(readFile("m.dbt")[0]), 4);
  FIELDPUT("t", "");
  DBCLOSEALL();
  const std::string table = readFile("m.dbf");
  EXPECT_EQ(table.substr(32 + 32 + 2, 11), std::string(11, ' '));
  DBUSEAREA("m");
  EXPECT_EQ(FIELDTEXT("t"), "");
}

TEST_F(TableFileTest, NumericFieldsRoundAndOverflowToAsterisks) {
  struct Case {
    int width;
    int decimals;
    Number value;
    const char* stored;
    bool overflow;
  };
  const Case cases[] = {
      {6, 0, Number(42), "    42", false},
      {6, 0, Number(-7), "    -7", false},
      {6, 0, Number(999999), "999999", false},
      {6, 0, Number(1234567), "******", true},
      {1, 0, Number(-5), "*", true},
      {6, 0, Number::floating(2.5, 10, 1), "     3", false},
      {6, 0, Number::floating(2.4, 10, 1), "     2", false},
      {6, 0, Number::floating(-2.5, 10, 1), "    -3", false},
      {7, 2, Number::floating(3.14159, 10, 5), "   3.14", false},
      {7, 2, Number(5), "   5.00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    errors.clear();
    makeTable("n", {{"v", "n", c.width, c.decimals}});
    DBAPPEND();
    FIELDPUT("v", c.value);
    DBCLOSEALL();
    const std::string table = readFile("n.dbf");
    EXPECT_EQ(table.substr(32 + 32 + 2 + 1, static_cast<size_t>(c.width)), c.stored);
    ASSERT_EQ(errors.size(), c.overflow ? 1u : 0u);
    if (c.overflow) {
      EXPECT_EQ(errors[0].message(), "Error DBFNTX/1021  Data width error: V");
      EXPECT_EQ(errors[0].genCode, 34);
      EXPECT_FALSE(errors[0].canRetry);
      EXPECT_TRUE(errors[0].canDefault);
      EXPECT_EQ(errors[0].operation, "FIELDPUT");
    }
  }
}

TEST_F(TableFileTest, TextFieldsAreCutAndBlankFilled) {
  makeTable("c", {{"a", "c", 5, 0}, {"b", "c", 254, 0}});
  DBAPPEND();
  FIELDPUT("a", "abc");
  FIELDPUT("B", std::string(300, 'z') + "\xe9");
  EXPECT_EQ(FIELDTEXT("a"), "abc  ");
  EXPECT_EQ(FIELDTEXT("b"), std::string(254, 'z'));
}

TEST_F(TableFileTest, CloseAfterAppendsWritesCountDateAndEndMark) {
  makeTable("t", {{"nr", "c", 8, 0}, {"freq", "n", 4, 0}});
  for (int k = 1; k <= 3; ++k) {
    DBAPPEND();
    FIELDPUT("nr", "n" + std::to_string(k));
    FIELDPUT("freq", Number(k * 10));
  }
  const std::string dayBefore = todayAsHeaderBytes();  // the close may fall on either side of midnight
  DBCLOSEALL();
  const std::string dayAfter = todayAsHeaderBytes();
  const std::string t = readFile("t.dbf");
  const size_t header = 32 + 64 + 2;
  ASSERT_EQ(t.size(), header + 3 * 13 + 1);
  EXPECT_EQ(t.back(), '\x1A');
  EXPECT_EQ(static_cast<unsigned char>(t[4]), 3);
  EXPECT_EQ(t.substr(header, 13), " n1        10");
  EXPECT_EQ(t.substr(header + 26, 13), " n3        30");
  const std::string written = t.substr(1, 3);
  EXPECT_TRUE(written == dayBefore || written == dayAfter);
}

TEST_F(TableFileTest, CountComesFromFileLengthAndUnchangedHeaderIsKept) {
  makeTable("t", {{"nr", "c", 3, 0}});
  for (const char* v : {"a", "b"}) {
    DBAPPEND();
    FIELDPUT("nr", v);
  }
  DBCLOSEALL();
  std::string t = readFile("t.dbf");
  t[1] = 80;  // an old date and a wrong count
  t[4] = 9;
  t.pop_back();  // and no end-of-file mark
  writeFile("t.dbf", t);
  DBUSEAREA("t");
  EXPECT_EQ(RECCOUNT().asInt(), 2);
  DBGOTO(2);
  EXPECT_EQ(FIELDTEXT("nr"), "b  ");
  DBCLOSEALL();
  EXPECT_EQ(readFile("t.dbf"), t);
}

TEST_F(TableFileTest, LargeTableStreamsAppendsScansAndRandomReads) {
  makeTable("big", {{"nr", "c", 8, 0}, {"cr", "c", 254, 0}, {"n", "n", 9, 0}});
  const int rows = 30000;  // several append and read-ahead blocks
  for (int k = 1; k <= rows; ++k) {
    DBAPPEND();
    FIELDPUT("nr", "n" + std::to_string(k));
    FIELDPUT("n", Number(k));
  }
  DBGOTO(7);
  FIELDPUT("cr", "changed");
  DBCLOSEALL();
  EXPECT_EQ(readFile("big.dbf").size(), 32u + 96 + 2 + static_cast<size_t>(rows) * 272 + 1);
  DBUSEAREA("big");
  int64_t seen = 0;
  int64_t sum = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    ++seen;
    sum += FIELDNUM("n").asInt();
  }
  EXPECT_EQ(seen, rows);
  EXPECT_EQ(sum, static_cast<int64_t>(rows) * (rows + 1) / 2);
  for (int k : {29999, 3, 15000, 7, 30000, 1}) {
    DBGOTO(k);
    EXPECT_EQ(FIELDNUM("n").asInt(), k);
    EXPECT_EQ(TRIM(FIELDTEXT("nr")), "n" + std::to_string(k));
  }
  DBGOTO(7);
  EXPECT_EQ(TRIM(FIELDTEXT("cr")), "changed");
  for (DBGOTO(rows), seen = 0; seen < rows; ++seen) DBSKIP(-1);
  EXPECT_EQ(RECNO().asInt(), 1);
}

}  // namespace
}  // namespace av::testing
