// Failures of the system's calls other than writes, made in process through a file system that
// refuses one kind of call: each reaches the caller with the refusing call's own error number.
#include <memory>
#include <string>

#include "tablestore/store_fixture.h"
#include "support/write_faults.h"
#include "tablestore/file_errors.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/own_files.h"
#include "tablestore/files.h"

namespace av::testing {
namespace {

class FaultPathsTest : public StoreTest {
 protected:
  void TearDown() override {
    files_.reset();
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }
  // From now on every call of that kind is refused.
  void refuse(FileCall call, int err) {
    if (!files_) files_ = std::make_unique<FilesFailing>();
    (*files_)->disarm();
    (*files_)->arm(call, FailingFiles::kEvery, err);
  }
  void refuseNext(FileCall call, int err) {
    if (!files_) files_ = std::make_unique<FilesFailing>();
    (*files_)->arm(call, 1, err);
  }
  std::unique_ptr<FilesFailing> files_;
};

TEST_F(FaultPathsTest, RefusedOpenIsTheOpenErrorWithTheSystemsNumber) {
  writeFile("in.txt", "abc");
  refuse(FileCall::Open, sys::accessDeniedError());
  EXPECT_EQ(openForReading("in.txt"), -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error FILE/1001  Open error: in.txt");
  EXPECT_EQ(errors[0].osCode, 5);
  EXPECT_EQ(createForWriting("out.txt"), -1);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].osCode, 5);
}

TEST_F(FaultPathsTest, RefusedReadEndsTheFileAndRefusedCutIsAWriteError) {
  writeFile("in.txt", "abc");
  const int in = FOPEN("in.txt");
  ASSERT_GE(in, 0);
  refuse(FileCall::Read, sys::ioError());
  Text buffer(8, ' ');
  EXPECT_EQ(FREAD(in, buffer, 8), 0);
  FCLOSE(in);

  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  EXPECT_EQ(FWRITE(out, "abc"), 3);
  refuse(FileCall::Cut, sys::diskFullError());
  EXPECT_EQ(FWRITE(out, "", 0), 0);  // sets the end here: refused
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].osCode, 112);
  FCLOSE(out);
}

// A file with bytes that is created again is a new, empty file under its name; where the name
// cannot be removed it is the same file cut to length 0. Either way a file locked by another open is
// refused as in use before anything is removed, and keeps its bytes.
TEST_F(FaultPathsTest, CreateOverAFileWithBytesMakesItAnewOrCutsIt) {
  for (const bool nameRemovable : {true, false}) {
    SCOPED_TRACE(nameRemovable);
    writeFile("old.txt", "old bytes");
    sys::FileStamp before;
    ASSERT_EQ(sys::pathStamp("old.txt", &before), 0);
    if (!nameRemovable) refuse(FileCall::RemoveName, sys::accessDeniedError());
    {
      OsFile locker;
      ASSERT_TRUE(locker.open("old.txt", false, true));
      OsFile refused;
      EXPECT_FALSE(refused.create("old.txt", true));
      EXPECT_EQ(osErrorCode(refused.error()), 32);
    }
    EXPECT_EQ(readFile("old.txt"), "old bytes");
    OsFile out;
    ASSERT_TRUE(out.create("old.txt", true));
    EXPECT_EQ(out.size(), 0);
    ASSERT_TRUE(out.write("new", 3));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(readFile("old.txt"), "new");
    sys::FileStamp after;
    ASSERT_EQ(sys::pathStamp("old.txt", &after), 0);
#ifndef _WIN32
    EXPECT_EQ(after.sameFile(before), !nameRemovable);
#endif
    files_.reset();
  }
}

TEST_F(FaultPathsTest, RefusedRenameAndEraseLeaveTheFiles) {
  writeFile("a.txt", "abc");
  refuse(FileCall::Rename, sys::accessDeniedError());
  int err = 0;
  EXPECT_FALSE(renameFile("a.txt", "b.txt", &err));
  EXPECT_EQ(osErrorCode(err), 5);
  EXPECT_EQ(readFile("a.txt"), "abc");
  refuse(FileCall::Erase, sys::accessDeniedError());
  EXPECT_EQ(FERASE("a.txt"), -1);
  EXPECT_TRUE(FFILE("a.txt"));
}

// A close and a status query refused by the system reach the dialogue as the table's own errors:
// the close as its write error, the query when a table is made as its create error, which Retry
// makes again.
TEST_F(FaultPathsTest, RefusedCloseAndStatReachTheDialogue) {
  makeTable("t", {{"nr", "c", 3, 0}});
  DBAPPEND();
  FIELDPUT("nr", "n1");
  refuseNext(FileCall::Close, sys::diskFullError());
  DBCLOSEALL();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: t.dbf");
  EXPECT_EQ(errors[0].osCode, 112);

  refuseNext(FileCall::Stat, sys::accessDeniedError());
  answers = {ErrorChoice::Retry};
  DBCREATE("s");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].message(), "Error DBFNTX/1004  Create error: s.dbf");
  EXPECT_EQ(errors[1].osCode, 5);
  EXPECT_TRUE(areaInUse());
  EXPECT_TRUE(FFILE("s.dbf"));
}

// A copy refused by the system waits for Retry with its own bytes: the file it came from may be
// closed (and its handle used again) before the retry.
TEST_F(FaultPathsTest, FailedCopyRetriedAfterItsSourceIsClosed) {
  writeFile("in.txt", "abcdefgh");
  const int in = FOPEN("in.txt");
  const int out = FCREATE("out.txt");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  injectWriteFault(1, sys::diskFullError());
  EXPECT_EQ(copyBetween(in, out, 8), 8);
  FCLOSE(in);
  const int other = FOPEN("in.txt");  // may take the closed handle's place
  writeFile("in.txt", "XXXXXXXX");
  answers = {ErrorChoice::Retry};
  EXPECT_TRUE(FCLOSE(out));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].osCode, 112);
  EXPECT_EQ(readFile("out.txt"), "abcdefgh");
  FCLOSE(other);
}

}  // namespace
}  // namespace av::testing
