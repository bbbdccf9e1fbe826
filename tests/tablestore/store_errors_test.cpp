// Failures of the table store reach the handler with their fields; Retry and Default act as stated.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/write_faults.h"
#include "tablestore/store_fixture.h"
#include "tablestore/context.h"
#include "tablestore/io/os_file.h"
#include "tablestore/files.h"
#include "tablestore/store.h"
#include "tablestore/store_errors.h"

namespace av::testing {
namespace {

class StoreErrorsTest : public StoreTest {
 protected:
  void TearDown() override {
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }
  static void smallTable(const char* name) {
    makeTable(name, {{"nr", "c", 3, 0}});
    DBAPPEND();
    FIELDPUT("nr", "n1");
    DBCLOSEALL();
  }
};

// The errors raised outside the store as README lists them: message, choices and the call named.
TEST(ErrorTable, ErrorsOfTheFileFunctionsCapturesAndRun) {
  struct Row {
    StoreError error;
    const char* message;
    bool retry, dflt;
    const char* operation;
  };
  const Row rows[] = {
      {errors::fileOpen("cr.txt", 0), "Error FILE/1001  Open error: cr.txt", true, true, "FOPEN"},
      {errors::fileCreate("mtrx.txt", 0), "Error FILE/1004  Create error: mtrx.txt", true, true, "FCREATE"},
      {errors::captureCreate(2013, "temp.txt", 0), "Error TERM/2013  Create error: temp.txt", true, true, "SET"},
      {errors::folderInUse("/w", 0), "Error RUN/1001  Folder in use by another arcvane: /w", true, false, ""},
      {errors::exportSpace({"a", "b"}), "Error RUN/1002  Not enough disk space for the export: mtrx.txt", true, true,
       ""},
      {errors::internalFailure("bad_alloc"), "Error BASE/9999  Internal failure: bad_alloc", false, false, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.message(), r.message);
    EXPECT_EQ(r.error.canRetry, r.retry) << r.message;
    EXPECT_EQ(r.error.canDefault, r.dflt) << r.message;
    EXPECT_EQ(r.error.operation, r.operation) << r.message;
  }
  EXPECT_EQ(errors::exportSpace({"a", "b"}).details, (std::vector<std::string>{"a", "b"}));
}

TEST_F(StoreErrorsTest, MissingTableIsAnOpenErrorAndDefaultLeavesTheAreaEmpty) {
  DBUSEAREA("x");
  ASSERT_EQ(errors.size(), 1u);
  const StoreError& e = errors[0];
  EXPECT_EQ(e.message(), "Error DBFNTX/1001  Open error: x.dbf");
  EXPECT_EQ(e.genCode, 21);
  EXPECT_EQ(e.osCode, 2);
  EXPECT_EQ(e.operation, "DBUSEAREA");
  EXPECT_TRUE(e.canRetry);
  EXPECT_TRUE(e.canDefault);
  EXPECT_FALSE(areaInUse());
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(RECCOUNT().asInt(), 0);
}

TEST_F(StoreErrorsTest, RetryOpensTheTableOnceItAppears) {
  smallTable("t");
  std::filesystem::rename("t.dbf", "hidden.dbf");
  installStoreHost(hostAnswering([this](const StoreError& e) {
    errors.push_back(e);
    std::filesystem::rename("hidden.dbf", "t.dbf");
    return ErrorChoice::Retry;
  }));
  DBUSEAREA("t");
  EXPECT_EQ(errors.size(), 1u);
  ASSERT_TRUE(areaInUse());
  EXPECT_EQ(FIELDTEXT("nr"), "n1 ");
}

TEST_F(StoreErrorsTest, TableLockedElsewhereIsSkippedSilently) {
  smallTable("t");
  DBUSEAREA("t");
  DBSELECTAREA(2);
  DBUSEAREA("t");  // a second open of the same file
  EXPECT_FALSE(areaInUse());
  DBCLOSEALL();

  // Another process locks the table until it finds release.flag.
  int lockerStatus = -1;
  std::thread locker([&] { lockerStatus = std::system("\"" ARCVANE_LOCK_TABLE "\" t"); });
  for (int k = 0; k < 6000 && !std::filesystem::exists("locked.flag"); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile("locked.flag"), "locked");
  DBUSEAREA("t");
  EXPECT_FALSE(areaInUse());
  EXPECT_EQ(FERASE("t.dbf"), -1);
  writeFile("release.flag", "");
  locker.join();
  EXPECT_EQ(lockerStatus, 0);
  EXPECT_TRUE(errors.empty());
  DBUSEAREA("t");
  EXPECT_TRUE(areaInUse());
}

// A thread with its own work areas and the program's thread open the same table at the same moment,
// again and again, on a system slow to lock: both always have it, and read the same row; a second open on one thread is
// still refused, and once both are closed the table is locked by nobody.
// Takes its time after every lock it takes, as a slow system may: the moment between the lock and
// its being noted is where the other thread's open would be refused.
class SlowLocks : public FileSystem {
 public:
  int open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out) override {
    const int err = FileSystem::open(path, mode, lock, out);
    if (err == 0 && lock) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return err;
  }
};

TEST_F(StoreErrorsTest, TwoThreadsOpenOneTableAtOnceAndBothHaveIt) {
  smallTable("t");
  SlowLocks slow;
  const ScopedFileSystem inUse(slow);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    bool besideInUse = false;
    std::string besideRow;
    std::atomic<bool> go{false};
    std::thread beside([&] {
      const ThreadContextScope own(options());
      while (!go.load()) {
      }
      DBUSEAREA("t");
      besideInUse = areaInUse();
      if (besideInUse) besideRow = FIELDTEXT("nr");
      DBCLOSEALL();
    });
    go.store(true);
    DBUSEAREA("t");
    EXPECT_TRUE(areaInUse());
    EXPECT_EQ(FIELDTEXT("nr"), "n1 ");
    beside.join();
    EXPECT_TRUE(besideInUse);
    EXPECT_EQ(besideRow, "n1 ");
    DBSELECTAREA(2);
    DBUSEAREA("t");
    EXPECT_FALSE(areaInUse());
    DBCLOSEALL();
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(FERASE("t.dbf"), 0);
}

TEST_F(StoreErrorsTest, CreateAndCorruptionErrors) {
  makeTable("nodir/x", {{"a", "c", 3, 0}});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1004  Create error: nodir/x.dbf");
  EXPECT_EQ(errors[0].osCode, 2);
  EXPECT_EQ(errors[0].operation, "__DBCREATE");
  EXPECT_FALSE(areaInUse());

  errors.clear();
  writeFile("short.dbf", "\x03\x7c\x01\x01");
  DBUSEAREA("short");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 32);
  EXPECT_EQ(errors[0].subCode, 1012);
  EXPECT_FALSE(areaInUse());

  errors.clear();
  makeTable("m", {{"t", "m", 0, 0}});
  DBCLOSEALL();
  std::filesystem::remove("m.dbt");
  DBUSEAREA("m");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1002  Open error: m.dbt");
  EXPECT_FALSE(areaInUse());
}

TEST_F(StoreErrorsTest, FailedTableWriteIsAWriteError) {
  makeTable("t", {{"nr", "c", 3, 0}});
  DBAPPEND();
  injectWriteFault(1, sys::diskFullError());
  DBCLOSEALL();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: t.dbf");
  EXPECT_EQ(errors[0].genCode, 24);
  EXPECT_EQ(errors[0].osCode, 112);
  EXPECT_FALSE(errors[0].canRetry);
  EXPECT_FALSE(errors[0].canDefault);
}

TEST_F(StoreErrorsTest, QuietCloseWritesPendingRecordsWithoutRaising) {
  makeTable("t", {{"nr", "c", 3, 0}});
  DBAPPEND();
  FIELDPUT("nr", "n1");
  injectWriteFault(2, sys::ioError());
  closeAllQuietly();
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(areaInUse());
  const std::string t = readFile("t.dbf");
  EXPECT_EQ(t.substr(32 + 32 + 2, 4), " n1 ");
}

}  // namespace
}  // namespace av::testing
