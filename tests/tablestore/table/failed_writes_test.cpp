// A write of a table, its memo file, an index or a delimited text that fails (a full disk) leaves no
// file that looks whole and is not: whatever write fails, answered as the run answers it (Default
// where the error allows none, or Quit with the files closed quietly), with the space back at once
// or the disk full from then on, every table left counts in its header exactly the rows its length
// holds, each row as it was written, and a table that lost rows is named damaged.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/write_faults.h"
#include "support/options.h"
#include "tablestore/damaged_files.h"
#include "tablestore/io/write_behind.h"
#include "tablestore/store_fixture.h"
#include "tablestore/files.h"
#include "tablestore/store_limits.h"
#include "tablestore/table/memo_file.h"
#include "tablestore/table/le.h"

namespace av::testing {
namespace {

constexpr int kRows = 60;

struct Mode {
  const char* name;
  bool quit;    // the answer ends the run: the files are then closed quietly
  bool onward;  // the disk stays full after the first failed write
};

const Mode kModes[] = {
    {"space back, Default", false, false},
    {"disk stays full, Default", false, true},
    {"space back, Quit", true, false},
    {"disk stays full, Quit", true, true},
};

struct QuitChosen {};

std::string nrOf(int k) { return "n" + std::to_string(k); }
// Texts of several lengths, some of more than one block.
std::string memoOf(int k) { return "text of " + nrOf(k) + std::string(static_cast<size_t>((k * 97) % 1300), 'x'); }

class FailedWritesTest : public StoreTest {
 protected:
  void TearDown() override {
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }

  // Runs fill() with write nth failing as the mode says; false when no write failed (nth is past
  // the writes fill makes).
  bool runFailing(int nth, const Mode& mode, const std::function<void()>& fill) {
    errors.clear();
    clearDamaged();
    injectWriteFault(nth, sys::diskFullError(), 5, mode.onward);
    StoreHost host = hostAnswering([&](const StoreError& e) -> ErrorChoice {
      errors.push_back(e);
      const bool writeError = e.description == "Write error";
      if (mode.quit && writeError) throw QuitChosen{};
      if (writeError && e.canRetry && !mode.onward) return ErrorChoice::Retry;
      if (e.canDefault) return ErrorChoice::Default;
      if (e.canRetry) throw QuitChosen{};  // Retry would fail for ever
      return ErrorChoice::Default;
    });
    host.notice = [](std::string_view text) { noticesSeen().emplace_back(text); };
    const ScopedStoreHost answering(std::move(host));
    try {
      fill();
      DBCLOSEALL();
    } catch (const QuitChosen&) {
      closeAllQuietly();
    }
    WriteBehind::instance().waitForAll();
    const bool fired = writeFaults().failedCalls() > 0;
    injectWriteFault(-1, 0);
    if (fired) {
      EXPECT_FALSE(errors.empty()) << "a write failed without an error";
    }
    return fired;
  }

  // The table's header, length and rows agree: each row is the one written there (nr), memo fields
  // read their own text or are blank, and fewer rows than written, or a lost text, is named damaged.
  void expectWholeTable(const std::string& name, bool memo) {
    const std::string t = readFile(name + ".dbf");
    if (t.empty()) {
      EXPECT_TRUE(isDamaged(name + ".dbf")) << "an empty table file not named damaged";
      return;
    }
    ASSERT_GE(t.size(), 32u);
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const uint32_t count = getLe32(b + 4);
    const size_t headerLength = getLe16(b + 8);
    const size_t recordLength = getLe16(b + 10);
    const size_t rowsEnd = headerLength + count * recordLength;
    ASSERT_TRUE(t.size() == rowsEnd || (t.size() == rowsEnd + 1 && t.back() == '\x1A'))
        << "header counts " << count << " rows, the file is " << t.size() << " bytes";
    EXPECT_EQ(t[headerLength - 2], '\x0D');
    const std::string dbt = memo ? readFile(name + ".dbt") : std::string();
    bool lostText = false;
    for (uint32_t r = 0; r < count; ++r) {
      const std::string rec = t.substr(headerLength + r * recordLength, recordLength);
      const int k = static_cast<int>(r) + 1;
      ASSERT_EQ(rec.substr(0, 9), " " + nrOf(k) + std::string(8 - nrOf(k).size(), ' ')) << "row " << k;
      if (!memo) continue;
      const uint32_t block = memoFieldBlock(rec.data() + 9);
      if (block == 0) {
        lostText = true;
        continue;
      }
      const size_t at = size_t{block} * 512;
      ASSERT_LT(at, dbt.size()) << "row " << k << " names block " << block << " past the memo file";
      const size_t end = dbt.find('\x1A', at);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(dbt.substr(at, end - at), memoOf(k)) << "row " << k;
    }
    if (memo && dbt.size() >= 4) {
      const uint32_t nextFree = getLe32(reinterpret_cast<const unsigned char*>(dbt.data()));
      EXPECT_GE(size_t{nextFree} * 512, dbt.size()) << "the memo header's next free block lies inside the file";
    }
    if (count < kRows || lostText) {
      EXPECT_TRUE(isDamaged(name + ".dbf")) << count << " rows, not named damaged";
    }
  }

  static void appendRows(bool memo) {
    for (int k = 1; k <= kRows; ++k) {
      DBAPPEND();
      FIELDPUT("nr", nrOf(k));
      if (memo) FIELDPUT("ab", memoOf(k));
    }
  }
};

// Small blocks, so that the rows, the texts and the header are each written in several writes.
StoreLimits smallBlocks() {
  StoreLimits limits;
  limits.appendBlockBytes = 7 * 10;
  limits.scanBlockBytes = 7 * 10;
  limits.memoCollectBytes = 1024;
  return limits;
}

TEST_F(FailedWritesTest, EveryFailedTableWriteLeavesTheRowsWrittenWhole) {
  const OptionsForScope limits(withStoreLimits(smallBlocks()));
  for (const Mode& mode : kModes) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(mode.name) + ", write " + std::to_string(nth));
      makeTable("t", {{"nr", "c", 8, 0}});
      DBCLOSEALL();
      const bool fired = runFailing(nth, mode, [] {
        DBUSEAREA("t");
        appendRows(false);
      });
      if (!fired) break;
      expectWholeTable("t", false);
    }
  }
}

TEST_F(FailedWritesTest, EveryFailedMemoWriteLeavesRowsThatReadTheirOwnTextsOrNone) {
  const OptionsForScope limits(withStoreLimits(smallBlocks()));
  for (const Mode& mode : kModes) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(mode.name) + ", write " + std::to_string(nth));
      makeTable("m", {{"nr", "c", 8, 0}, {"ab", "m", 0, 0}});
      DBCLOSEALL();
      const bool fired = runFailing(nth, mode, [] {
        DBUSEAREA("m");
        appendRows(true);
      });
      if (!fired) break;
      expectWholeTable("m", true);
    }
  }
}

// Tables made while the disk fills: whatever they hold, their headers agree with their lengths.
TEST_F(FailedWritesTest, TablesMadeOnAFullDiskHaveHeadersThatAgreeWithTheirLength) {
  for (const Mode& mode : kModes) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(mode.name) + ", write " + std::to_string(nth));
      const bool fired = runFailing(nth, mode, [] {
        makeTable("m", {{"nr", "c", 8, 0}, {"ab", "m", 0, 0}});
        DBAPPEND();
        FIELDPUT("nr", "n1");
      });
      if (!fired) break;
      for (const char* name : {"tmpstru.dbf", "m.dbf"}) {
        const std::string t = readFile(name);
        if (t.empty()) continue;
        ASSERT_GE(t.size(), 32u) << name;
        const size_t rowsEnd = getLe16(t.data() + 8) + getLe32(t.data() + 4) * size_t{getLe16(t.data() + 10)};
        EXPECT_TRUE(t.size() == rowsEnd || t.size() == rowsEnd + 1) << name << ": " << t.size() << " bytes, "
                                                                    << rowsEnd << " in the header";
      }
    }
  }
}

// Rows rewritten in place (a pass that fills a field of every row) and a row appended after them.
TEST_F(FailedWritesTest, FailedRewritesAndLaterAppendsLeaveNoZeroRows) {
  const OptionsForScope limits(withStoreLimits(smallBlocks()));
  makeTable("t", {{"nr", "c", 8, 0}, {"v", "c", 1, 0}});
  appendRows(false);
  DBCLOSEALL();
  const std::string before = readFile("t.dbf");
  const auto rowOf = [](int k) { return " " + nrOf(k) + std::string(8 - nrOf(k).size(), ' '); };
  for (const Mode& mode : kModes) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(mode.name) + ", write " + std::to_string(nth));
      writeFile("t.dbf", before);
      const bool fired = runFailing(nth, mode, [] {
        DBUSEAREA("t");
        for (DBGOTOP(); !DBEOF(); DBSKIP()) FIELDPUT("v", "x");
        DBAPPEND();
        FIELDPUT("nr", "extra");
      });
      if (!fired) break;
      const std::string t = readFile("t.dbf");
      ASSERT_GE(t.size(), 32u);
      const size_t count = getLe32(t.data() + 4);
      ASSERT_TRUE(t.size() == 98 + count * 10 || t.size() == 98 + count * 10 + 1) << count << " rows in " << t.size();
      ASSERT_LE(count, size_t{kRows} + 1);
      for (size_t r = 0; r < count && r < size_t{kRows}; ++r) {
        const std::string rec = t.substr(98 + r * 10, 10);
        ASSERT_EQ(rec.substr(0, 9), rowOf(static_cast<int>(r) + 1));
        ASSERT_TRUE(rec[9] == ' ' || rec[9] == 'x');
      }
      if (count < size_t{kRows} + 1) {
        EXPECT_TRUE(isDamaged("t.dbf"));
      }
    }
  }
}

// An index file whose write failed is removed rather than left half written.
TEST_F(FailedWritesTest, FailedIndexWriteLeavesNoIndexFile) {
  makeTable("t", {{"nr", "c", 8, 0}});
  appendRows(false);
  injectWriteFault(1, sys::diskFullError(), 5);
  DBCREATEINDEX("tnr", "nr", [] { return FIELDTEXT("nr"); });
  WriteBehind::instance().waitForAll();
  DBCLOSEALL();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: tnr.ntx");
  EXPECT_FALSE(FFILE("tnr.ntx"));
}

// A delimited export cut by a failed write keeps whole lines only and is named damaged. (Its
// writes are of 1 MB: the second one fails.)
TEST_F(FailedWritesTest, FailedDelimitedExportKeepsWholeLines) {
  makeTable("t", {{"nr", "c", 8, 0}, {"pad", "c", 200, 0}});
  const std::string pad(200, 'p');
  for (int k = 1; k <= 6000; ++k) {
    DBAPPEND();
    FIELDPUT("nr", nrOf(k));
    FIELDPUT("pad", pad);
  }
  injectWriteFault(2, sys::diskFullError(), 100);
  DBDELIM(Exchange::Export, "cr.txt");
  WriteBehind::instance().waitForAll();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DELIM/1011  Write error: cr.txt");
  const std::string text = readFile("cr.txt");
  ASSERT_GT(text.size(), 1000000u);
  std::string want;
  for (int k = 1; want.size() < text.size(); ++k) want += "\"" + nrOf(k) + "\",\"" + pad + "\"\r\n";
  EXPECT_EQ(text, want);
  EXPECT_TRUE(isDamaged("cr.txt"));
  ASSERT_EQ(noticesSeen().size(), 1u);
  EXPECT_EQ(noticesSeen()[0].rfind("cr.txt is incomplete: Write error (DOS Error 112); it keeps its first ", 0), 0u);
}

}  // namespace
}  // namespace av::testing
