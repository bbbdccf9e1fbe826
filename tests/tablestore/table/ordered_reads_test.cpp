// Walks in index order over a table too large to be read a record at a time: copies and delimited
// exports read the records in large pieces (in one gather, or in batches planned through a work
// file) and give the bytes of a walk that reads record by record; marks and recalls read no record;
// an index file is opened in large reads. Every read here is a call: the file system makes no views.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/options.h"
#include "tablestore/io/file_system.h"
#include "tablestore/store.h"
#include "tablestore/store_fixture.h"
#include "tablestore/store_limits.h"

namespace av::testing {
namespace {

class CountingFiles : public FileSystem {
 public:
  std::atomic<int> readCalls{0};
  bool refuseCreate = false;
  int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) override {
    ++readCalls;
    return FileSystem::readAt(file, offset, data, n, got);
  }
  int mapForReading(sys::FileHandle, sys::MappedView*) override { return sys::notSupportedError(); }
  int open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out) override {
    if (refuseCreate && path.size() > 4 && path.compare(path.size() - 4, 4, ".sr3") == 0) return sys::diskFullError();
    return FileSystem::open(path, mode, lock, out);
  }
};

constexpr int kRecords = 6000;
constexpr int kWidth = 120;
constexpr size_t kRecordLength = 1 + 9 + kWidth;  // the flag, k and f: the table is 780 KB
constexpr size_t kFirstRecord = 32 + 2 * 32 + 2;

class OrderedReadsTest : public StoreTest {
 protected:
  // Table t: k holds a key that puts the records out of record order, f a text of the record,
  // every seventh record marked; indexed on k, the index controlling the area.
  static void makeScrambledTable() {
    makeTable("t", {{"k", "c", 9, 0}, {"f", "c", kWidth, 0}});
    for (int r = 1; r <= kRecords; ++r) {
      DBAPPEND();
      FIELDPUT("k", std::to_string((r * 7919) % 10007));
      FIELDPUT("f", "record " + std::to_string(r));
      if (r % 7 == 0) DBDELETE();
    }
    DBCLOSEALL();
    DBUSEAREA("t");
    DBCREATEINDEX("t", "k", [] { return FIELDTEXT("k"); });
  }
  static StoreLimits gathering(uint64_t fromBytes, size_t blockBytes) {
    StoreLimits l;
    l.flagTestsBeforeScan = 0;  // the walk of the copy of marked rows reads the flags after count / 32
    l.gatherFromBytes = fromBytes;
    l.gatherBlockBytes = blockBytes;
    return l;
  }
  // c.dbf (the marked rows, in index order), c2.dbf (every row) and t.txt, with the reads they took.
  static std::string copiesAndExport(CountingFiles& files, int* reads) {
    makeScrambledTable();
    const int before = files.readCalls.load();
    DBCOPY("c", [] { return DELETED(); });
    DBGOTOP();
    DBCOPY("c2");
    DBDELIM(Exchange::Export, "t.txt");
    *reads = files.readCalls.load() - before;
    DBCLOSEALL();
    return withoutDate(readFile("c.dbf")) + withoutDate(readFile("c2.dbf")) + readFile("t.txt");
  }
};

TEST_F(OrderedReadsTest, CopiesAndExportsInIndexOrderReadInLargePieces) {
  CountingFiles files;
  ScopedFileSystem inUse(files);
  int byRecord = 0;
  std::string expected;
  {
    const OptionsForScope limits(withStoreLimits(gathering(UINT64_MAX - 1, 1 << 20)));
    expected = copiesAndExport(files, &byRecord);
  }
  EXPECT_GT(byRecord, kRecords);
  const struct {
    const char* what;
    size_t blockBytes;
    bool refuseWorkFile;
    int mostReads;
  } cases[] = {
      {"one gather holds the table", 1 << 20, false, 250},
      {"batches through the work file", 100 << 10, false, 300},
      {"batches gathered one by one without the work file", 100 << 10, true, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.refuseCreate = c.refuseWorkFile;
    const OptionsForScope limits(withStoreLimits(gathering(0, c.blockBytes)));
    int reads = 0;
    EXPECT_TRUE(copiesAndExport(files, &reads) == expected);
    EXPECT_LE(reads, c.mostReads);
    EXPECT_FALSE(std::filesystem::exists("t.sr3"));
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(OrderedReadsTest, MarksAndRecallsInIndexOrderReadNoRecords) {
  CountingFiles files;
  ScopedFileSystem inUse(files);
  StoreLimits l;
  l.flagTestsBeforeScan = 2;
  const OptionsForScope limits(withStoreLimits(l));
  makeScrambledTable();
  DBCLOSEALL();
  const std::string original = readFile("t.dbf");
  DBUSEAREA("t");
  DBCREATEINDEX("t", "k", [] { return FIELDTEXT("k"); });
  const int before = files.readCalls.load();
  DBEVAL([] { DBDELETE(); }, [] { return RECNO().asInt() % 3 == 0; });
  DBEVAL([] { DBRECALL(); }, [] { return RECNO().asInt() % 7 == 0; });
  EXPECT_LE(files.readCalls.load() - before, 20);  // the deletion flags, read once in large pieces
  DBGOTO(6);
  EXPECT_TRUE(DELETED());
  DBGOTO(21);
  EXPECT_FALSE(DELETED());
  DBCLOSEALL();
  std::string want = original;
  for (int r = 1; r <= kRecords; ++r) {
    want[kFirstRecord + static_cast<size_t>(r - 1) * kRecordLength] = r % 3 == 0 && r % 7 != 0 ? '*' : ' ';
  }
  EXPECT_TRUE(withoutDate(readFile("t.dbf")) == withoutDate(want));

  DBUSEAREA("t");
  DBCREATEINDEX("t", "k", [] { return FIELDTEXT("k"); });
  DBEVAL([] { DBDELETE(); });
  DBEVAL([] { DBRECALL(); }, [] { return RECNO().asInt() % 3 != 0; });
  DBEVAL([] { DBDELETE(); }, [] { return RECNO().asInt() % 3 != 0; });
  DBEVAL([] { DBRECALL(); });
  DBCLOSEALL();
  for (int r = 1; r <= kRecords; ++r) want[kFirstRecord + static_cast<size_t>(r - 1) * kRecordLength] = ' ';
  EXPECT_TRUE(withoutDate(readFile("t.dbf")) == withoutDate(want));
  EXPECT_TRUE(errors.empty());
}

TEST_F(OrderedReadsTest, IndexFileOpensInLargeReads) {
  makeTable("w", {{"k", "c", 254, 0}});
  for (int r = 1; r <= kRecords; ++r) {
    DBAPPEND();
    FIELDPUT("k", std::to_string((r * 7919) % 10007) + std::string(200, 'x'));
  }
  DBCREATEINDEX("w", "k", [] { return FIELDTEXT("k"); });
  std::vector<int64_t> built;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) built.push_back(RECNO().asInt());
  ORDLISTCLEAR();
  const uintmax_t ntxBytes = std::filesystem::file_size("w.ntx");
  CountingFiles files;
  ScopedFileSystem inUse(files);
  ORDLISTADD("w");
  EXPECT_LE(files.readCalls.load(), static_cast<int>(ntxBytes >> 20) + 20);  // pages of 1 KB each
  std::vector<int64_t> opened;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) opened.push_back(RECNO().asInt());
  EXPECT_EQ(opened, built);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace av::testing
