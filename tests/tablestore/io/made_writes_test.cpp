// Writes of bytes made on the writer thread, after the file's length was reserved: the bytes land
// in order, the space refused is the file's write error, a failed write is raised with Retry and
// Default as a copied one, and where the system cannot reserve the file is written all the same.
#include <memory>
#include <string>
#include <vector>

#include "tablestore/store_fixture.h"
#include "support/write_faults.h"
#include "tablestore/io/file_system.h"
#include "tablestore/io/write_behind.h"
#include "tablestore/files.h"

namespace av::testing {
namespace {

// A file system whose reservations answer with a fixed error (the rest as the system's).
class ReservingFiles : public FileSystem {
 public:
  explicit ReservingFiles(int answer) : answer_(answer) {}
  int reserve(sys::FileHandle file, uint64_t n) override {
    return answer_ != 0 ? answer_ : FileSystem::reserve(file, n);
  }

 private:
  int answer_;
};

class MadeWritesTest : public StoreTest {
 protected:
  void answerReservations(int error) {
    files_ = std::make_unique<ReservingFiles>(error);
    replaceFileSystem(files_.get());
  }
  void TearDown() override {
    replaceFileSystem(nullptr);
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }
  // Writes s as made bytes: set where the writer asks, or (madeAlready) given from the maker's own.
  static int64_t writeMade(int out, const std::string& s, bool madeAlready = false) {
    if (madeAlready) {
      auto own = std::make_shared<const std::string>(s);
      return FWRITEMADE(
          out, s.size(), [own](char*) { return own->data(); }, s.size());
    }
    return FWRITEMADE(
        out, s.size(),
        [s](char* p) {
          s.copy(p, s.size());
          return static_cast<const char*>(p);
        },
        s.size());
  }
  std::unique_ptr<ReservingFiles> files_;
};

// Many made writes between copied ones: every byte in its place, and the reserved length cut to the
// bytes written.
TEST_F(MadeWritesTest, HandedOverBytesLandInOrderInTheReservedFile) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  std::string want;
  for (int i = 0; i < 300; ++i) want += std::string(static_cast<size_t>(1000 + i), static_cast<char>('a' + i % 26));
  reserveLength(out, static_cast<int64_t>(want.size()) + 5000);
  size_t at = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string piece = want.substr(at, static_cast<size_t>(1000 + i));
    at += piece.size();
    if (i % 7 == 0) {
      EXPECT_EQ(FWRITE(out, piece), static_cast<int64_t>(piece.size()));
    } else {
      EXPECT_EQ(writeMade(out, piece, i % 2 == 0), static_cast<int64_t>(piece.size()));
    }
  }
  FWRITE(out, "", 0);
  EXPECT_TRUE(FCLOSE(out));
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(readFile("out.txt") == want);
}

TEST_F(MadeWritesTest, AFailedWriteIsRaisedAndRetryWritesItAgain) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  injectWriteFault(1, sys::diskFullError());
  answers = {ErrorChoice::Retry};
  EXPECT_EQ(writeMade(out, "abc", true), 3);  // kept with its bytes copied from the maker's
  WriteBehind::instance().waitForAll();
  EXPECT_EQ(writeMade(out, "def"), 3);  // reports the failure of "abc"
  EXPECT_TRUE(FCLOSE(out));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error FILE/1011  Write error: out.txt");
  EXPECT_EQ(readFile("out.txt"), "abcdef");
}

TEST_F(MadeWritesTest, DefaultGivesTheFailedBytesUp) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  injectWriteFault(1, sys::diskFullError());
  answers = {ErrorChoice::Default};
  EXPECT_EQ(writeMade(out, "abc"), 3);
  WriteBehind::instance().waitForAll();  // "abc" has failed: the next write reports it
  EXPECT_EQ(writeMade(out, "def"), 0);
  EXPECT_EQ(writeMade(out, "ghi"), 0);  // passed over: no bytes after a gap where "abc" had its place
  EXPECT_TRUE(FCLOSE(out));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(readFile("out.txt"), "");
}

TEST_F(MadeWritesTest, RefusedSpaceIsTheFilesWriteErrorAndRetryAsksAgain) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  answerReservations(sys::diskFullError());
  answers = {ErrorChoice::Retry};
  EXPECT_FALSE(reserveLength(out, 100));
  ASSERT_EQ(errors.size(), 2u);  // the first refusal, then the retry's, given up
  EXPECT_EQ(errors[0].message(), "Error FILE/1011  Write error: out.txt");
  EXPECT_EQ(errors[1].osCode, 112);
  FCLOSE(out);
}

TEST_F(MadeWritesTest, WithoutReservationsTheFileIsWrittenAllTheSame) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  answerReservations(sys::notSupportedError());
  EXPECT_FALSE(reserveLength(out, 100));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(writeMade(out, "abc"), 3);
  FWRITE(out, "", 0);
  EXPECT_TRUE(FCLOSE(out));
  EXPECT_EQ(readFile("out.txt"), "abc");
}

}  // namespace
}  // namespace av::testing
