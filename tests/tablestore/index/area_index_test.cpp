// Indexes in work areas: building, order, unique keys, DBSEEK rules, reopening and maintenance.
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tablestore/store_fixture.h"
#include "support/options.h"
#include "support/write_faults.h"
#include "tablestore/files.h"
#include "tablestore/index/index.h"
#include "tablestore/memory_budget.h"
#include "tablestore/sizes.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

class AreaIndexTest : public StoreTest {
 protected:
  // A table "k" with key C width and the given keys in record order, open in area 1.
  void keyTable(int width, const std::vector<std::string>& keys) {
    makeTable("k", {{"key", "c", width, 0}, {"n", "n", 4, 0}});
    int k = 0;
    for (const std::string& s : keys) {
      DBAPPEND();
      FIELDPUT("key", s);
      FIELDPUT("n", Number(++k));
    }
  }
  void index(const char* name = "k") {
    DBCREATEINDEX(name, "key", [] { return FIELDTEXT("key"); });
  }
  std::vector<int64_t> order() {
    std::vector<int64_t> seen;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) seen.push_back(RECNO().asInt());
    return seen;
  }
};

struct ProgressCall {
  std::string operation;
  int64_t done, total;
};
std::vector<ProgressCall>& progressCalls() {
  static std::vector<ProgressCall> calls;
  return calls;
}
void recordProgress(std::string_view operation, int64_t done, int64_t total) {
  progressCalls().push_back({std::string(operation), done, total});
}

// Index builds (keys collected, then the file written) and copies tell the progress hook how far
// they are, every 1,024 rows and at the end; without a hook nothing is reported.
TEST_F(AreaIndexTest, LongOperationsReportTheirRowsToTheProgressHook) {
  std::vector<std::string> keys;
  for (int k = 0; k < 2500; ++k) keys.push_back("key " + std::to_string(k % 997));
  keyTable(10, keys);
  progressCalls().clear();
  {
    StoreHost host = storeHost();
    host.progress = &recordProgress;
    const ScopedStoreHost recording(host);
    index();
    DBCOPY("copy");
  }
  index("k2");

  std::vector<std::string> seen;
  for (const ProgressCall& c : progressCalls()) {
    seen.push_back(c.operation + " " + std::to_string(c.done) + "/" + std::to_string(c.total));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Building index k.ntx 1024/2500", "Building index k.ntx 2048/2500",
                                      "Building index k.ntx 2500/2500", "Writing index k.ntx 2500/2500",
                                      "Copying rows into copy.dbf 1024/2500", "Copying rows into copy.dbf 2048/2500",
                                      "Copying rows into copy.dbf 2500/2500"}));
}

TEST_F(AreaIndexTest, OrderIsUnsignedBytesThenRecordNumber) {
  keyTable(10, {"smith", "Smith", "SMITH", "\xe9t\xe9", "BUSINESS", "SMITH", ""});
  index();
  EXPECT_EQ(order(), (std::vector<int64_t>{7, 5, 3, 6, 2, 1, 4}));
  DBGOTOP();
  EXPECT_EQ(RECNO().asInt(), 7);
  DBGOTO(6);
  DBSKIP(-1);
  EXPECT_EQ(RECNO().asInt(), 3);
  DBGOTO(4);
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBSKIP(-1);
  EXPECT_EQ(RECNO().asInt(), 4);
}

TEST_F(AreaIndexTest, SeekRules) {
  struct Case {
    const char* value;
    bool found;
    int64_t recno;  // where the pointer stands; 0 for the phantom record
  };
  const Case cases[] = {
      {"BUSINESS", true, 1},   {"BUSINESS,", true, 2},
      {"BUSINESS ", true, 1},  // trailing blanks must match
      {"BUSINESS  ", true, 1}, {"BUSINESS,  FINANCE", false, 0},
      {"CHEMISTRY", true, 3},  // prefix of CHEMISTRY, ANALYTICAL
      {"Smith", true, 5},      {"smith", false, 0},
      {"", true, 1},           {"ZOOLOGY", false, 0},
  };
  keyTable(60, {"BUSINESS", "BUSINESS, FINANCE", "CHEMISTRY, ANALYTICAL", "SMITH", "Smith"});
  index();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DBGOTO(2);
    EXPECT_EQ(DBSEEK(c.value), c.found);
    EXPECT_EQ(FOUND(), c.found);
    EXPECT_EQ(DBEOF(), !c.found);
    EXPECT_EQ(RECNO().asInt(), c.recno ? c.recno : 6);
  }
}

TEST_F(AreaIndexTest, SeekCutsToKeyWidthAndWalksEqualKeys) {
  const std::string wide(254, 'x');
  keyTable(254, {wide, "x", wide, "xy"});
  index();
  EXPECT_TRUE(DBSEEK(wide + "tail"));
  std::vector<int64_t> walk;
  while (!DBEOF() && FIELDTEXT("key") == wide) {
    walk.push_back(RECNO().asInt());
    DBSKIP(1);
  }
  EXPECT_EQ(walk, (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(DBSEEK(TRIM("x  ")));
  EXPECT_EQ(RECNO().asInt(), 2);
}

TEST_F(AreaIndexTest, EmptyTableIndexAndEmptySeek) {
  keyTable(8, {});
  index();
  EXPECT_TRUE(DBEOF());
  EXPECT_FALSE(DBSEEK(""));
  EXPECT_TRUE(DBEOF());
  DBCLOSEALL();
  const std::string ntx = readFile("k.ntx");
  ASSERT_GE(ntx.size(), 1024u);
  EXPECT_EQ(static_cast<unsigned char>(ntx[14]), 8);  // key width from the blank record
}

TEST_F(AreaIndexTest, UniqueIndexKeepsLowestRecordOfEachKey) {
  keyTable(3, {"a", "b", "a", "c"});
  storeSet(10, "on");
  index();
  storeSet(10, "off");
  EXPECT_EQ(order(), (std::vector<int64_t>{1, 2, 4}));
  DBCOPY("u");
  DBUSEAREA("u");
  EXPECT_EQ(RECCOUNT().asInt(), 3);
}

TEST_F(AreaIndexTest, SeekThroughFilter) {
  keyTable(10, {"AB", "AB", "AC", "B"});
  index();
  DBSETFILTER([] { return RECNO().asInt() != 1; }, "recno() != 1");
  EXPECT_TRUE(DBSEEK("AB"));  // record 1 is hidden, record 2 has the same key
  EXPECT_EQ(RECNO().asInt(), 2);
  DBSETFILTER([] { return RECNO().asInt() > 2; }, "recno() > 2");
  EXPECT_FALSE(DBSEEK("AB"));  // the next visible record AC does not match
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(DBSEEK("A"));
  EXPECT_EQ(RECNO().asInt(), 3);
  DBSETFILTER([] { return false; }, ".F.");
  EXPECT_FALSE(DBSEEK(""));
  EXPECT_TRUE(DBEOF());
}

TEST_F(AreaIndexTest, IndexHoldsEveryRecordAndFollowsUpper) {
  keyTable(5, {"bb", "AA", "aa", "Bb"});
  DBGOTO(4);
  DBDELETE();
  DBSETFILTER([] { return RECNO().asInt() != 2; }, "");
  DBCREATEINDEX("ku", "upper(key)", [] { return UPPER(FIELDTEXT("key")); });
  DBSETFILTER(nullptr, "");
  EXPECT_EQ(order(), (std::vector<int64_t>{2, 3, 1, 4}));
  EXPECT_TRUE(DBSEEK("BB"));
  EXPECT_EQ(RECNO().asInt(), 1);
}

// The key of the current record as the index holds it: the field's full width, equal to the
// record's own field at every step of a walk in index order, the changed text of a record not yet
// written, and empty at the phantom record or without an index.
TEST_F(AreaIndexTest, OrderKeyIsTheCurrentRecordsKey) {
  keyTable(6, {"pear", "apple", "fig", "apple"});
  EXPECT_EQ(ORDKEYVAL(), "");
  index();
  std::vector<std::string> keys;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    EXPECT_EQ(ORDKEYVAL(), FIELDTEXT("key"));
    keys.push_back(ORDKEYVAL());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"apple ", "apple ", "fig   ", "pear  "}));
  EXPECT_EQ(ORDKEYVAL(), "");
  ASSERT_TRUE(DBSEEK("fig"));
  FIELDPUT("key", "kiwi");
  EXPECT_EQ(ORDKEYVAL(), "kiwi  ");
  DBGOTO(1);
  EXPECT_EQ(ORDKEYVAL(), "pear  ");
}

TEST_F(AreaIndexTest, SeekWithoutIndexIsRefused) {
  keyTable(5, {"a"});
  DBGOTO(1);
  EXPECT_FALSE(DBSEEK("a"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1201  Workarea not indexed: DBSEEK");
  EXPECT_EQ(RECNO().asInt(), 1);
}

TEST_F(AreaIndexTest, ZeroWidthKeyIsRefused) {
  keyTable(5, {"a"});
  DBCREATEINDEX("z", "trim(key)", [] { return TRIM(FIELDTEXT("key")); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subCode, 1026);
  EXPECT_FALSE(FFILE("z.ntx"));
}

TEST_F(AreaIndexTest, ReopenedIndexControlsOrderAndSeek) {
  keyTable(8, {"n3", "n1", "n2"});
  index("nr");
  ORDLISTCLEAR();
  EXPECT_EQ(order(), (std::vector<int64_t>{1, 2, 3}));
  DBCLOSEALL();
  DBUSEAREA("k");
  ORDLISTADD("nr");
  EXPECT_EQ(RECNO().asInt(), 2);
  EXPECT_EQ(order(), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_TRUE(DBSEEK("n3"));
  EXPECT_EQ(RECNO().asInt(), 1);
  ORDLISTADD("missing");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1003  Open error: missing.ntx");
  EXPECT_EQ(errors[0].osCode, 2);
}

TEST_F(AreaIndexTest, CorruptIndexFileIsReported) {
  keyTable(8, {"n1"});
  writeFile("bad.ntx", "short");
  ORDLISTADD("bad");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].description, "Corruption detected");
  EXPECT_EQ(errors[0].target, "bad.ntx");
}

TEST_F(AreaIndexTest, OpenIndexFollowsAppendsAndKeyChanges) {
  keyTable(8, {"m", "c"});
  index();
  DBAPPEND();
  FIELDPUT("key", "a");
  DBAPPEND();
  FIELDPUT("key", "z");
  DBGOTO(1);
  FIELDPUT("key", "b");
  EXPECT_EQ(order(), (std::vector<int64_t>{3, 1, 2, 4}));
  EXPECT_TRUE(DBSEEK("b"));
  EXPECT_EQ(RECNO().asInt(), 1);
  EXPECT_FALSE(DBSEEK("m"));
  DBCLOSEALL();
  // The index file written at close holds the maintained entries.
  DBUSEAREA("k");
  ORDLISTADD("k");
  EXPECT_EQ(order(), (std::vector<int64_t>{3, 1, 2, 4}));
  DBGOTO(4);
  FIELDPUT("key", "0");  // maintenance from the key expression text of the file
  EXPECT_EQ(order(), (std::vector<int64_t>{4, 3, 1, 2}));
}

TEST_F(AreaIndexTest, CopyFollowsIndexOrderAndKeepsDeletedMarks) {
  keyTable(4, {"c", "a", "b"});
  DBGOTO(2);
  DBDELETE();
  index();
  DBCOPY("sorted");
  EXPECT_TRUE(DBEOF());
  DBCOPY("marked", [] { return DELETED(); });
  DBUSEAREA("sorted");
  std::vector<std::string> keys;
  std::vector<bool> marks;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    keys.push_back(TRIM(FIELDTEXT("key")));
    marks.push_back(DELETED());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(marks, (std::vector<bool>{true, false, false}));
  DBUSEAREA("marked");
  EXPECT_EQ(RECCOUNT().asInt(), 1);
  DBEVAL([] { DBRECALL(); });
  DBGOTO(1);
  EXPECT_FALSE(DELETED());
  EXPECT_EQ(TRIM(FIELDTEXT("key")), "a");
}

std::vector<std::string>& notices() {
  static std::vector<std::string> texts;
  return texts;
}
void recordNotice(std::string_view text) { notices().emplace_back(text); }

// An index whose file would pass what its 32-bit page offsets address is never written: the file of
// that name is removed (an older one too), the user is told which file and why, and the area goes on
// with the index in memory. One byte more room and the same index is written. The limit is lowered
// here so that the case is reached with a file of a few pages.
TEST_F(AreaIndexTest, IndexPastTheAddressableSizeIsKeptInMemoryAndNotWritten) {
  std::vector<std::string> keys;
  for (int k = 0; k < 40; ++k) keys.push_back("reference " + std::to_string((k * 7) % 40));
  keyTable(254, keys);
  index("big");
  const std::string written = readFile("big.ntx");
  ASSERT_GT(written.size(), 4096u);
  StoreHost host = storeHost();
  host.notice = &recordNotice;
  auto recording = std::make_unique<ScopedStoreHost>(host);
  notices().clear();

  auto limit = std::make_unique<OptionsForScope>(withNtxByteLimit(written.size() - 1));
  index("big");
  EXPECT_FALSE(FFILE("big.ntx"));
  ASSERT_EQ(notices().size(), 1u);
  // The sizes in the units of every size the user sees (1 KB = 1,000 bytes).
  EXPECT_EQ(
      notices()[0].rfind("big.ntx was not written: the index needs " + sizeText(static_cast<int64_t>(written.size())) +
                             ", more than the " + sizeText(static_cast<int64_t>(written.size() - 1)) + " an index file",
                         0),
      0u)
      << notices()[0];
  EXPECT_NE(notices()[0].find("the run goes on with the index in memory"), std::string::npos);
  EXPECT_TRUE(DBSEEK("reference 13"));
  EXPECT_EQ(RECNO().asInt(), 20);  // (19 * 7) % 40 = 13
  DBSKIP(1);
  EXPECT_EQ(TRIM(FIELDTEXT("key")), "reference 14");
  DBCOPY("sorted");
  DBCLOSEALL();
  EXPECT_FALSE(FFILE("big.ntx"));
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_TRUE(errors.empty());

  limit.reset();  // the guard before is gone before the next one takes its value
  limit = std::make_unique<OptionsForScope>(withNtxByteLimit(written.size()));
  DBUSEAREA("k");
  index("big");
  EXPECT_EQ(readFile("big.ntx"), written);
  limit.reset();
  recording.reset();
  EXPECT_EQ(notices().size(), 1u);
  DBUSEAREA("sorted");
  EXPECT_EQ(TRIM(FIELDTEXT("key")), "reference 0");
}

// Under a small memory budget an index build sorts in runs on disk ("k.sr1", removed after the
// merge) and the area reads the merged entries from "k.sr2" while the index is open: the order, the
// searches and the index file are those of the build in memory, and no work file stays behind.
TEST_F(AreaIndexTest, IndexBeyondTheMemoryBudgetIsSortedOnDiskWithTheSameResult) {
  std::vector<std::string> keys;
  for (int k = 0; k < 6000; ++k) keys.push_back("ref " + std::to_string((k * 7919) % 2500));
  keyTable(40, keys);
  index("mem");
  const std::vector<int64_t> expected = order();
  ORDLISTCLEAR();  // a large index's file is whole once its area has closed it
  const std::string file = readFile("mem.ntx");

  const OptionsForScope budget(withMemoryBudget(64 << 10));
  index("disk");
  EXPECT_FALSE(FFILE("k.sr1"));
  EXPECT_FALSE(FFILE("disk.sr1"));
  EXPECT_TRUE(FFILE("disk.sr2"));
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(readFile("disk.ntx"), file);
  EXPECT_TRUE(DBSEEK("ref 1234"));
  EXPECT_EQ(TRIM(FIELDTEXT("key")), "ref 1234");
  const int64_t first = RECNO().asInt();
  DBSKIP(1);
  EXPECT_EQ(TRIM(FIELDTEXT("key")), "ref 1234");
  EXPECT_GT(RECNO().asInt(), first);
  EXPECT_FALSE(DBSEEK("ref 9999"));
  EXPECT_TRUE(DBEOF());
  storeSet(10, "on");
  index("uniq");
  storeSet(10, "off");
  EXPECT_EQ(order().size(), 2500u);
  DBCLOSEALL();
  EXPECT_FALSE(FFILE("disk.sr2"));
  EXPECT_FALSE(FFILE("uniq.sr2"));
  EXPECT_TRUE(errors.empty());
}

// A large index's file is written beside the work that follows its build: the area walks and
// seeks meanwhile, the file holds the same pages as the index written directly once the area is
// closed, and a write that fails is raised on the program's thread, by the close.
TEST_F(AreaIndexTest, LargeIndexFileWrittenAlongsideIsWholeAndItsFailureRaisedHere) {
  struct StringSink : IndexSink {
    std::string bytes;
    void write(uint64_t offset, const char* data, size_t n) override {
      if (bytes.size() < offset + n) bytes.resize(offset + n);
      bytes.replace(offset, n, data, n);
    }
  };
  std::vector<std::string> keys;
  for (int k = 0; k < 9999; ++k) keys.push_back("ref " + std::to_string((k * 7919) % 4000));
  keyTable(20, keys);
  IndexKeys direct("key", 20, false);
  for (size_t k = 0; k < keys.size(); ++k) direct.add(keys[k] + std::string(20 - keys[k].size(), ' '), uint32_t(k + 1));
  direct.finish();
  StringSink pages;
  direct.writeNtx(pages);
  ASSERT_GE(pages.bytes.size(), size_t(256) << 10);  // large enough to be written alongside

  index("big");
  EXPECT_EQ(order().size(), keys.size());
  EXPECT_TRUE(DBSEEK("ref 1234"));
  DBCLOSEALL();
  EXPECT_EQ(readFile("big.ntx"), pages.bytes);
  EXPECT_TRUE(errors.empty());

  const std::thread::id program = std::this_thread::get_id();
  std::vector<std::thread::id> raisedOn;
  {
    const ScopedStoreHost recording(hostAnswering([&](const StoreError& e) {
      raisedOn.push_back(std::this_thread::get_id());
      errors.push_back(e);
      return ErrorChoice::Default;
    }));
    DBUSEAREA("k");
    injectWriteFault(1, ENOSPC);
    index("full");
    EXPECT_EQ(order().size(), keys.size());
    DBCLOSEALL();
    injectWriteFault(-1, 0);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].target, "full.ntx");
  EXPECT_EQ(errors[0].description, "Write error");
  EXPECT_EQ(raisedOn, std::vector<std::thread::id>{program});
}

}  // namespace
}  // namespace av::testing
