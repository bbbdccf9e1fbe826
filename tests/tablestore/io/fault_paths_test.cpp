// Failures of the system's calls other than writes, made in process through a file system that
// refuses one kind of call: each reaches the caller with the refusing call's own error number.
#include <memory>
#include <string>

#include "tablestore/store_fixture.h"
#include "support/write_faults.h"
#include "tablestore/file_errors.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/own_files.h"
#include "tablestore/io/file_system.h"
#include "tablestore/files.h"

namespace av::testing {
namespace {

enum class Refused { Open, Read, Cut, Rename, Erase };

class RefusingFiles : public FileSystem {
 public:
  explicit RefusingFiles(Refused what) : what_(what) {}
  int open(const std::string& path, sys::OpenMode mode, bool hold, sys::FileHandle* out) override {
    return what_ == Refused::Open ? sys::accessDeniedError() : FileSystem::open(path, mode, hold, out);
  }
  int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) override {
    if (what_ != Refused::Read) return FileSystem::readAt(file, offset, data, n, got);
    *got = 0;
    return sys::ioError();
  }
  int cut(sys::FileHandle file, uint64_t length) override {
    return what_ == Refused::Cut ? sys::diskFullError() : FileSystem::cut(file, length);
  }
  int rename(const std::string& from, const std::string& to) override {
    return what_ == Refused::Rename ? sys::accessDeniedError() : FileSystem::rename(from, to);
  }
  int erase(const std::string& path, sys::FileStamp* erased) override {
    return what_ == Refused::Erase ? sys::accessDeniedError() : FileSystem::erase(path, erased);
  }

 private:
  Refused what_;
};

class FaultPathsTest : public StoreTest {
 protected:
  // The file system in use is put out of use before it is destroyed.
  void refuse(Refused what) {
    auto files = std::make_unique<RefusingFiles>(what);
    replaceFileSystem(files.get());
    files_ = std::move(files);
  }
  void TearDown() override {
    replaceFileSystem(nullptr);
    StoreTest::TearDown();
  }
  std::unique_ptr<RefusingFiles> files_;
};

TEST_F(FaultPathsTest, RefusedOpenIsTheOpenErrorWithTheSystemsNumber) {
  writeFile("in.txt", "abc");
  refuse(Refused::Open);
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
  refuse(Refused::Read);
  Text buffer(8, ' ');
  EXPECT_EQ(FREAD(in, buffer, 8), 0);
  FCLOSE(in);

  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  EXPECT_EQ(FWRITE(out, "abc"), 3);
  refuse(Refused::Cut);
  EXPECT_EQ(FWRITE(out, "", 0), 0);  // sets the end here: refused
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].osCode, 112);
  FCLOSE(out);
}

TEST_F(FaultPathsTest, RefusedRenameAndEraseLeaveTheFiles) {
  writeFile("a.txt", "abc");
  refuse(Refused::Rename);
  int err = 0;
  EXPECT_FALSE(renameFile("a.txt", "b.txt", &err));
  EXPECT_EQ(osErrorCode(err), 5);
  EXPECT_EQ(readFile("a.txt"), "abc");
  refuse(Refused::Erase);
  EXPECT_EQ(FERASE("a.txt"), -1);
  EXPECT_TRUE(FFILE("a.txt"));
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
