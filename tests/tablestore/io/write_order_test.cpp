// No write is dropped or lands out of order: a record changed back after its write-back with its
// neighbours, the pending-records budget when it is reached, the memo file's collected texts, and the
// write-behind queue with failed writes done again on Retry.
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/options.h"
#include "tablestore/store_fixture.h"
#include "support/write_faults.h"
#include "tablestore/io/os_file.h"
#include "tablestore/table/memo_file.h"
#include "tablestore/store.h"
#include "tablestore/store_limits.h"

namespace av::testing {
namespace {

class WriteOrderTest : public StoreTest {
 protected:
  void TearDown() override {
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }

  static constexpr int kWidth = 31;  // records of 32 bytes

  // Small blocks: a jump reads one record, a scan at most eight, so a few moves reach every path.
  static StoreLimits smallLimits(size_t pendingRecords) {
    StoreLimits l;
    l.scanBlockBytes = 8 * (kWidth + 1);
    l.jumpBlockBytes = kWidth + 1;
    l.appendBlockBytes = 3 * (kWidth + 1);
    l.pendingBytes = pendingRecords * (kWidth + 1 + 64 + 1);
    l.flagTestsBeforeScan = 2;
    return l;
  }

  // Table t of n records "r1" .. "rn", closed and opened again, so that they are on disk.
  void makeRecords(int n) {
    makeTable("t", {{"f", "c", kWidth, 0}});
    for (int r = 1; r <= n; ++r) {
      DBAPPEND();
      FIELDPUT("f", "r" + std::to_string(r));
    }
    DBCLOSEALL();
    DBUSEAREA("t");
  }

  static std::string flags() {
    const std::string bytes = readFile("t.dbf");
    std::string out;
    for (size_t at = 32 + 32 + 2; at + kWidth + 1 <= bytes.size(); at += kWidth + 1) out += bytes[at];
    return out;
  }
};

// The order of events of the lost mark in cr_lcs: record 2 is marked after a jump (pending), a scan
// then changes its neighbours and writes the dirty range with the mark, and record 2 is recalled
// after another jump. The recall must reach the file, under every pending-records budget.
TEST_F(WriteOrderTest, ARecordChangedBackAfterItsWriteBackWithNeighboursKeepsTheLastChange) {
  for (const size_t pending : {size_t{0}, size_t{2}, size_t{1000}}) {
    SCOPED_TRACE("pending records " + std::to_string(pending));
    const OptionsForScope limits(withStoreLimits(smallLimits(pending)));
    makeRecords(7);
    DBGOTO(2);
    DBDELETE();
    DBGOTO(7);  // backwards the blocks grow to records 5-6 and then 1-4
    for (int r = 7; r >= 1; --r, DBSKIP(-1)) {
      ASSERT_EQ(RECNO().asInt(), r);
      if (r != 2) FIELDPUT("f", "changed");
    }
    DBGOTO(5);
    DBGOTO(2);
    ASSERT_TRUE(DELETED());
    DBRECALL();
    DBGOTO(4);
    DBCLOSEALL();
    EXPECT_EQ(flags(), "       ");
    EXPECT_TRUE(errors.empty());
  }
}

// When the pending records reach their budget they are all written, in record order, and collecting
// starts again from the bytes now on disk: a record changed and changed back on either side of
// that moment ends as it was, one changed on either side ends with its last change.
TEST_F(WriteOrderTest, PendingRecordsAreWrittenWhenTheBudgetIsReached) {
  const OptionsForScope limits(withStoreLimits(smallLimits(3)));
  makeRecords(40);
  std::vector<std::string> model(41);
  for (int r = 1; r <= 40; ++r) model[static_cast<size_t>(r)] = "r" + std::to_string(r);
  std::mt19937 rng(5);
  for (int k = 0; k < 600; ++k) {
    const int r = 1 + static_cast<int>(rng() % 40);
    DBGOTO(r);
    const std::string value = rng() % 3 == 0 ? "r" + std::to_string(r) : "v" + std::to_string(k);
    FIELDPUT("f", value);
    model[static_cast<size_t>(r)] = value;
    if (rng() % 5 == 0) {  // read back from somewhere in the table
      const int other = 1 + static_cast<int>(rng() % 40);
      DBGOTO(other);
      ASSERT_EQ(TRIM(FIELDTEXT("f")), model[static_cast<size_t>(other)]) << "step " << k;
    }
  }
  DBCLOSEALL();
  DBUSEAREA("t");
  for (int r = 1; r <= 40; ++r, DBSKIP()) ASSERT_EQ(TRIM(FIELDTEXT("f")), model[static_cast<size_t>(r)]) << r;
  EXPECT_TRUE(errors.empty());
}

// The memo file as it must be after texts of the given lengths: each at its block with 0x1A 0x1A.
std::string memoBytes(const std::vector<size_t>& lengths) {
  std::string b(512, '\0');
  b.replace(4, 4, std::string("\0\x02\0\0", 4));
  b.replace(8, 7, "Tarvosk");
  uint32_t next = 1;
  char letter = 'a';
  for (const size_t n : lengths) {
    const std::string text = std::string(n, letter++) + "\x1A\x1A";
    const size_t at = size_t{next} * 512;
    if (b.size() < at + text.size()) b.resize(at + text.size(), '\0');
    b.replace(at, text.size(), text);
    next += static_cast<uint32_t>((n + 512) / 512);
  }
  for (int k = 0; k < 4; ++k) b[static_cast<size_t>(k)] = static_cast<char>((next >> (8 * k)) & 0xFF);
  return b;
}

// Texts collected under small budgets, read back while collected (at and around the budget, with the
// 511-byte text whose second end byte the next text overwrites), make the same file as texts
// written one by one.
TEST_F(WriteOrderTest, CollectedMemoTextsMakeTheSameFileAsSingleWrites) {
  const std::vector<size_t> lengths = {511, 1, 510, 512, 513, 5, 511, 511, 1000, 3, 2000, 509};
  for (const size_t budget : {size_t{1}, size_t{600}, size_t{1500}, size_t{1} << 20}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    StoreLimits l;
    l.memoCollectBytes = budget;
    const OptionsForScope limits(withStoreLimits(l));
    MemoFile memo;
    ASSERT_TRUE(memo.create("m.dbt"));
    std::vector<uint32_t> blocks;
    char letter = 'a';
    for (size_t k = 0; k < lengths.size(); ++k) {
      blocks.push_back(memo.append(std::string(lengths[k], letter++)));
      if (k % 3 == 2) {  // the text written last, and one before it
        ASSERT_EQ(memo.read(blocks[k]), std::string(lengths[k], static_cast<char>('a' + k)));
        ASSERT_EQ(memo.read(blocks[k / 2]), std::string(lengths[k / 2], static_cast<char>('a' + k / 2)));
      }
    }
    ASSERT_TRUE(memo.close());
    EXPECT_TRUE(readFile("m.dbt") == memoBytes(lengths));
  }
  EXPECT_TRUE(errors.empty());
}

// A collected text whose write fails is the table's write error when it is read back, not a text
// read as empty without a word.
TEST_F(WriteOrderTest, AFailedWriteOfCollectedTextsIsRaisedBeforeTheRead) {
  MemoFile memo;
  ASSERT_TRUE(memo.create("m.dbt"));
  const uint32_t block = memo.append("text");
  injectWriteFault(1, sys::diskFullError());
  memo.flush();  // the text goes to the writer thread, where it fails
  const Text got = memo.read(block);
  ASSERT_FALSE(errors.empty()) << got;
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: m.dbt");
  memo.close();
}

// Retry as often as the kept writes fail (a fault armed later may hit them once more).
bool retry(OsFile& file) {
  for (int tries = 0; tries < 4; ++tries) {
    if (file.retryFailedWrites()) return true;
  }
  return false;
}

// Many writes over the same bytes of two files, some failing part-way: a refused write waits until
// Retry has done the kept ones, and each file ends with the latest bytes given for every offset.
TEST_F(WriteOrderTest, ALaterWriteToTheSameBytesNeverLandsFirst) {
  std::mt19937 rng(9);
  OsFile files[2];
  std::string want[2];
  ASSERT_TRUE(files[0].create("a.bin", false));
  ASSERT_TRUE(files[1].create("b.bin", false));
  int retries = 0;
  for (int k = 0; k < 3000; ++k) {
    const int f = static_cast<int>(rng() % 2);
    if (rng() % 40 == 0) injectWriteFault(1 + static_cast<int>(rng() % 5), sys::ioError(), rng() % 300);
    const uint64_t offset = rng() % 4096;
    const std::string bytes(1 + rng() % 700, static_cast<char>('A' + k % 50));
    if (!files[f].writeAt(offset, bytes.data(), bytes.size())) {
      ++retries;
      ASSERT_TRUE(retry(files[f])) << "write " << k;
      ASSERT_TRUE(files[f].writeAt(offset, bytes.data(), bytes.size())) << "write " << k;
    }
    if (want[f].size() < offset + bytes.size()) want[f].resize(offset + bytes.size(), '\0');
    want[f].replace(offset, bytes.size(), bytes);
    if (rng() % 100 == 0) {  // a read in between sees the bytes given so far
      std::string got(want[f].size(), '\0');
      size_t n = 0;
      ASSERT_TRUE(files[f].flushWrites() || retry(files[f]));
      ASSERT_TRUE(files[f].readAt(0, &got[0], got.size(), &n));
      ASSERT_TRUE(got == want[f]) << "write " << k;
    }
  }
  for (int f = 0; f < 2; ++f) {
    ASSERT_TRUE(files[f].flushWrites() || retry(files[f]));
    ASSERT_TRUE(files[f].close());
  }
  EXPECT_GT(retries, 10);
  EXPECT_TRUE(readFile("a.bin") == want[0]);
  EXPECT_TRUE(readFile("b.bin") == want[1]);
}

}  // namespace
}  // namespace av::testing
