// Navigation, the phantom record, changes, pack, filters, DBEVAL and __DBLOCATE.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "tablestore/store_fixture.h"
#include "tablestore/store.h"
#include "tablestore/table/work_area.h"

namespace av::testing {
namespace {

class WorkAreaTest : public StoreTest {
 protected:
  // A table "t" with nr C 3, freq N 4, cs M and the given freq values (nr "r1", "r2" ...).
  void threeFieldTable(const std::vector<int>& freqs) {
    // The memo field is given width 0 here but takes 10 bytes in the record, which makes a record
    // 18 bytes long: 1 for the deletion mark, then 3 + 4 + 10.
    makeTable("t", {{"nr", "c", 3, 0}, {"freq", "n", 4, 0}, {"cs", "m", 0, 0}});
    int k = 0;
    for (int f : freqs) {
      DBAPPEND();
      FIELDPUT("nr", "r" + std::to_string(++k));
      FIELDPUT("freq", Number(f));
      FIELDPUT("cs", "memo " + std::to_string(k));
    }
    // Closing and opening again makes the tests start from what was stored, with the record
    // pointer where opening puts it, not on the record appended last.
    DBCLOSEALL();
    DBUSEAREA("t");
  }
  // Gives the record numbers in the order the moves reach them, and leaves the area on the phantom
  // record, so a test must go to a record again before it reads fields.
  std::vector<int64_t> visit() {
    std::vector<int64_t> seen;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) seen.push_back(RECNO().asInt());
    return seen;
  }
};

TEST_F(WorkAreaTest, EmptyTableOpensAtPhantomRecord) {
  threeFieldTable({});
  EXPECT_TRUE(DBEOF());
  // The phantom record's number is the record count plus one, hence 1 in an empty table and 4 in a
  // table of three.
  EXPECT_EQ(RECNO().asInt(), 1);
  EXPECT_EQ(RECCOUNT().asInt(), 0);
  EXPECT_EQ(FIELDTEXT("nr"), "   ");
}

TEST_F(WorkAreaTest, PhantomRecordReadsBlankAndIgnoresChanges) {
  threeFieldTable({2, 1, 3});
  DBGOTO(3);
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(RECNO().asInt(), 4);
  EXPECT_EQ(FIELDTEXT("nr"), "   ");
  EXPECT_EQ(FIELDNUM("freq").asInt(), 0);
  // A blank number still carries the width of its field, which STR needs to lay it out.
  EXPECT_EQ(FIELDNUM("freq").width, 4);
  EXPECT_EQ(FIELDTEXT("cs"), "");
  // A change or deletion here is dropped without an error; the check of the error list at the end
  // of the test depends on that.
  FIELDPUT("freq", Number(5));
  DBDELETE();
  EXPECT_FALSE(DELETED());
  EXPECT_EQ(RECCOUNT().asInt(), 3);
  DBSKIP(1);
  EXPECT_EQ(RECNO().asInt(), 4);
  // The phantom record counts as the place after the last one, so one step back lands on record 3
  // and ends the end-of-file state.
  DBSKIP(-1);
  EXPECT_EQ(RECNO().asInt(), 3);
  EXPECT_FALSE(DBEOF());
  EXPECT_EQ(FIELDNUM("freq").asInt(), 3);
  EXPECT_TRUE(errors.empty());
}

// FIELDVIEW reads what FIELDTEXT reads, on stored, pending, appended and phantom records, and
// raises the same error for a bad position.
TEST_F(WorkAreaTest, FieldViewMatchesFieldText) {
  threeFieldTable({2, 1, 3});
  const int nr = FIELDPOS("nr"), freq = FIELDPOS("freq"), cs = FIELDPOS("cs");
  auto same = [&](const char* where) {
    SCOPED_TRACE(where);
    for (int pos : {nr, freq, cs}) EXPECT_EQ(std::string(FIELDVIEW(pos)), FIELDTEXT(pos));
  };
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) same("stored");
  same("phantom");
  EXPECT_EQ(FIELDVIEW(cs), "");
  DBGOTO(2);
  // The text is padded to the field's width of 3 when read back, even while the change is still
  // pending.
  FIELDPUT(nr, "x");
  FIELDPUT(cs, "changed memo");
  same("pending change");
  EXPECT_EQ(FIELDVIEW(nr), "x  ");
  EXPECT_EQ(FIELDVIEW(cs), "changed memo");
  DBAPPEND();
  FIELDPUT(nr, "new");
  same("appended");
  // Back on record 2 the change must still be there, though an append and a move came between.
  DBGOTO(2);
  EXPECT_EQ(FIELDVIEW(nr), "x  ");
  EXPECT_TRUE(errors.empty());
  // The table has three fields, so position 9 gives an empty view and one error.
  EXPECT_EQ(FIELDVIEW(9), "");
  ASSERT_EQ(errors.size(), 1u);
}

TEST_F(WorkAreaTest, MovesAtBothEnds) {
  struct Case {
    int64_t from;  // DBGOTO target
    int64_t skip;
    int64_t recno;
    bool eof;
  };
  // A target outside 1 to 3 lands on the phantom record 4 before the skip counts: from 9, a skip
  // of -2 gives 2, and from 0, a skip of -1 gives 3. Moving back past the start stops at record 1
  // without setting end of file, while moving forward past the end stops at 4 and sets it.
  const Case cases[] = {
      {1, -1, 1, false}, {1, -5, 1, false}, {2, 1, 3, false}, {2, 2, 4, true},  {3, 7, 4, true},
      {0, -1, 3, false}, {9, -2, 2, false}, {0, 1, 4, true},  {2, 0, 2, false}, {3, -2, 1, false},
  };
  threeFieldTable({2, 1, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " skip " + std::to_string(c.skip));
    DBGOTO(c.from);
    DBSKIP(c.skip);
    EXPECT_EQ(RECNO().asInt(), c.recno);
    EXPECT_EQ(DBEOF(), c.eof);
  }
}

TEST_F(WorkAreaTest, AppendGivesBlankRecordAfterTheLast) {
  threeFieldTable({2, 1, 3});
  DBAPPEND();
  EXPECT_EQ(RECNO().asInt(), 4);
  EXPECT_EQ(RECCOUNT().asInt(), 4);
  EXPECT_FALSE(DBEOF());
  EXPECT_EQ(FIELDTEXT("nr"), "   ");
  EXPECT_EQ(FIELDNUM("freq").asInt(), 0);
  DBCLOSEALL();
  const std::string t = readFile("t.dbf");
  // The last 19 bytes are the 18 blanks of the new record and the end mark 0x1A. The blanks
  // include the deletion mark and the memo reference, so an unset memo is stored as blanks, not as
  // zero.
  EXPECT_EQ(t.substr(t.size() - 1 - 18), std::string(18, ' ') + "\x1A");
}

TEST_F(WorkAreaTest, DeleteKeepsRecordVisibleUntilPackRenumbers) {
  threeFieldTable({2, 1, 3});
  DBGOTO(2);
  DBDELETE();
  EXPECT_TRUE(DELETED());
  EXPECT_EQ(visit(), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(RECCOUNT().asInt(), 3);
  DBGOTO(2);
  // Recalling and deleting again checks that the last of the two marks decides what pack removes.
  DBRECALL();
  DBDELETE();
  DBPACK();
  EXPECT_EQ(RECCOUNT().asInt(), 2);
  // Pack leaves the pointer on the first record, not on the record that stood at the old position.
  EXPECT_EQ(RECNO().asInt(), 1);
  DBGOTO(2);
  EXPECT_EQ(FIELDTEXT("nr"), "r3 ");
  EXPECT_EQ(FIELDTEXT("cs"), "memo 3");
  DBCLOSEALL();
  // The rebuilt memo file holds the two kept texts, each followed by one 0x1A, in fresh blocks.
  const std::string memo = readFile("t.dbt");
  // Block 0 is the header and each kept text starts a 512-byte block of its own, so the second
  // starts at 1024. The file ends right after its 7 bytes, with no padding to a full block.
  EXPECT_EQ(memo.size(), 1024u + 7);
  // Blocks 0, 1 and 2 are in use, so the header names 3 as the next free one.
  EXPECT_EQ(static_cast<unsigned char>(memo[0]), 3);
  EXPECT_EQ(memo.substr(512, 7), "memo 1\x1A");
  EXPECT_EQ(memo.substr(1024, 7), "memo 3\x1A");
  // The sum is the prefix, three descriptors of 32 bytes, the 2-byte terminator, two records of 18
  // bytes and the end mark: 167 bytes.
  EXPECT_EQ(readFile("t.dbf").size(), 32u + 96 + 2 + 2 * 18 + 1);
}

TEST_F(WorkAreaTest, EmptyingByDeleteAllAndPackKeepsOnlyTheMemoHeader) {
  threeFieldTable({2, 1, 3});
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  EXPECT_EQ(RECCOUNT().asInt(), 0);
  EXPECT_TRUE(DBEOF());
  DBCLOSEALL();
  EXPECT_EQ(readFile("t.dbf").size(), 32u + 96 + 3);
  EXPECT_EQ(readFile("t.dbt").size(), 512u);
  EXPECT_EQ(static_cast<unsigned char>(readFile("t.dbt")[0]), 1);
}

TEST_F(WorkAreaTest, FilterHidesRecordsFromMovesButNotFromCount) {
  threeFieldTable({2, 1, 3, 1});
  DBSETFILTER([] { return FIELDNUM("freq") > Number(1); }, "freq > 1");
  EXPECT_EQ(visit(), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(RECCOUNT().asInt(), 4);
  DBGOTO(3);
  DBSKIP(-1);
  EXPECT_EQ(RECNO().asInt(), 1);
  // No visible record stands before record 1, so the pointer stays there and does not stop on a
  // hidden one.
  DBSKIP(-1);
  EXPECT_EQ(RECNO().asInt(), 1);
  DBGOTO(4);  // goto ignores the filter
  EXPECT_EQ(RECNO().asInt(), 4);
  DBSETFILTER([] { return false; }, ".F.");
  DBGOTOP();
  EXPECT_TRUE(DBEOF());
  // With no record visible, going to the top ends at the phantom record, whose number still counts
  // the hidden records: 4 + 1.
  EXPECT_EQ(RECNO().asInt(), 5);
}

TEST_F(WorkAreaTest, EvalAndLocate) {
  threeFieldTable({2, 1, 3});
  // The values 2, 1, 3 are replaced by the record numbers, which shows that the block runs once on
  // each record with the pointer on it.
  DBEVAL([] { FIELDPUT("freq", RECNO()); });
  EXPECT_TRUE(DBEOF());
  std::vector<int64_t> values;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) values.push_back(FIELDNUM("freq").asInt());
  EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3}));
  // The second block is the condition: records 2 and 3 now hold 2 and 3 and get deleted, record 1
  // does not.
  DBEVAL([] { DBDELETE(); }, [] { return FIELDNUM("freq") >= Number(2); });
  DBGOTO(1);
  EXPECT_FALSE(DELETED());
  DBGOTO(3);
  EXPECT_TRUE(DELETED());

  DBLOCATE([] { return TRIM(FIELDTEXT("nr")) == "r2"; });
  EXPECT_TRUE(FOUND());
  EXPECT_EQ(RECNO().asInt(), 2);
  // A skip of 0 stays on the record but still counts as a move, so it clears the result of the
  // search.
  DBSKIP(0);
  EXPECT_FALSE(FOUND());
  DBLOCATE([] { return false; });
  EXPECT_FALSE(FOUND());
  EXPECT_TRUE(DBEOF());
}

TEST_F(WorkAreaTest, AreasKeepTheirTablesAndPointers) {
  threeFieldTable({2, 1, 3});
  DBGOTO(2);
  DBSELECTAREA("2");
  EXPECT_FALSE(areaInUse());
  makeTable("u", {{"x", "c", 2, 0}});
  EXPECT_EQ(currentArea(), 2);
  // The area number is given as text, and a leading blank does not matter. Area 1 kept its pointer
  // on record 2 while area 2 was in use.
  DBSELECTAREA(" 1");
  EXPECT_EQ(RECNO().asInt(), 2);
  EXPECT_EQ(FIELDTEXT("nr"), "r2 ");
  DBCLOSEALL();
  EXPECT_EQ(currentArea(), 1);
  EXPECT_FALSE(areaInUse());
}

// Questions about an unused area give empty answers quietly; moves, appends and field access raise
// an error and carry on. FIELDTEXT reports itself as FIELDGET, which is why the fourth error has
// that name.
TEST_F(WorkAreaTest, EmptyAreaGivesEmptyResultsAndRaisesForMoves) {
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(RECCOUNT().asInt(), 0);
  EXPECT_EQ(RECNO().asInt(), 0);
  EXPECT_FALSE(FOUND());
  EXPECT_TRUE(errors.empty());
  DBGOTOP();
  DBAPPEND();
  FIELDPUT("nr", "x");
  EXPECT_EQ(FIELDTEXT("nr"), "");
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].message(), "Error DBCMD/2001  Workarea not in use: DBGOTOP");
  EXPECT_EQ(errors[0].genCode, 35);
  EXPECT_EQ(errors[1].operation, "DBAPPEND");
  EXPECT_EQ(errors[3].operation, "FIELDGET");
}

TEST_F(WorkAreaTest, PackOfASharedTableIsRefused) {
  threeFieldTable({2, 1});
  DBCLOSEALL();
  // The setting must change before the table is opened again, since the test needs the table open
  // as shared when it packs.
  storeSet(8, "OFF");
  DBUSEAREA("t");
  DBGOTO(1);
  DBDELETE();
  DBPACK();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subCode, 1023);
  EXPECT_EQ(errors[0].description, "Exclusive required");
  // The refused pack removes nothing, so the deleted record is still counted.
  EXPECT_EQ(RECCOUNT().asInt(), 2);
}

// Record moves reach the host's poll by time: during scans of a quarter of a second it is asked
// every 20 ms or so, never 100 ms of processor time apart.
TEST_F(WorkAreaTest, PollHookIsCalledDuringLongScansEveryFewMilliseconds) {
  // Static, so that the poll function can reach it without a capture; it is cleared first because
  // it outlives a single run of the test.
  static std::vector<std::clock_t> polls;
  polls.clear();
  threeFieldTable(std::vector<int>(5000, 1));
  StoreHost host = storeHost();
  host.poll = [] { polls.push_back(std::clock()); };
  const ScopedStoreHost polling(host);
  const std::clock_t start = std::clock();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (std::chrono::steady_clock::now() < until) visit();
  ASSERT_GE(polls.size(), 3u);
  // The wait from the start to the first poll counts as a gap like those between polls.
  std::clock_t longest = polls.front() - start;
  for (size_t k = 1; k < polls.size(); ++k) longest = std::max(longest, polls[k] - polls[k - 1]);
  EXPECT_LT(double(longest) / CLOCKS_PER_SEC, 0.1);
}

// A numeric field and VAL of the same text give the same value, to the last bit (0.3 summed digit by
// digit would be 0.30000000000000004), with the field's width and decimals.
TEST(NumberFromField, GivesTheValueThatValGivesTheSameText) {
  struct Case {
    const char* text;
    int decimals;
  };
  // The texts include a fraction in a field declared without decimals, a blank field, trailing
  // letters and digits beyond 64 bits. The field's width is taken from the text, as a record
  // stores no end of field.
  const Case cases[] = {{"   0.3", 1}, {"  -0.7", 1}, {"  12.34", 2},      {"0.1234567890123", 13},
                        {"    42", 0}, {"   -17", 0}, {"  12.5", 0},       {"123456789012345678901", 0},
                        {"      ", 2}, {" 1e5  ", 0}, {"  9.99999999", 8}, {"-123456.789012", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text(c.text);
    Field f;
    f.type = 'N';
    f.width = static_cast<int>(text.size());
    f.decimals = c.decimals;
    const Number n = numberFromField(text.data(), f);
    const Number v = VAL(text);
    // Compared exactly, with no tolerance, because a difference in the last bit is what this test
    // is there to find.
    EXPECT_EQ(n.value(), v.value());
    EXPECT_EQ(n.decimals, c.decimals);
  }
}

}  // namespace
}  // namespace av::testing
