// An output file of known length filled by several threads at once: the bytes of every range in
// its place, the space refused as the file's write error, and the ordinary writes where the
// system cannot reserve.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tablestore/store_fixture.h"
#include "tablestore/io/file_system.h"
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

class ReservedFileTest : public StoreTest {
 protected:
  void answerReservations(int error) {
    files_ = std::make_unique<ReservingFiles>(error);
    replaceFileSystem(files_.get());
  }
  void TearDown() override {
    replaceFileSystem(nullptr);
    StoreTest::TearDown();
  }
  std::unique_ptr<ReservingFiles> files_;
};

// Ranges that cross the system's mapping boundaries, filled from four threads in no order.
TEST_F(ReservedFileTest, RangesFilledOnSeveralThreadsLandInTheirPlaces) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  const int64_t pieces = 64;
  static constexpr int64_t piece = 10007;  // no multiple of any page size
  ReservedFile file(out, pieces * piece);
  if (!file.reserved()) GTEST_SKIP() << "this system reserves no file space";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int64_t p = pieces - 1 - t; p >= 0; p -= 4) {
        file.fill(p * piece, static_cast<size_t>(piece), [p](char* at) {
          for (int64_t i = 0; i < piece; ++i) at[i] = static_cast<char>('a' + (p + i) % 26);
        });
      }
    });
  }
  for (std::thread& t : threads) t.join();
  file.finish();
  EXPECT_TRUE(FCLOSE(out));
  EXPECT_TRUE(errors.empty());
  std::string want;
  for (int64_t p = 0; p < pieces; ++p) {
    for (int64_t i = 0; i < piece; ++i) want += static_cast<char>('a' + (p + i) % 26);
  }
  EXPECT_EQ(readFile("out.txt"), want);
}

TEST_F(ReservedFileTest, RefusedSpaceIsTheFilesWriteErrorAndRetryAsksAgain) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  answerReservations(sys::diskFullError());
  answers = {ErrorChoice::Retry};
  ReservedFile file(out, 100);
  EXPECT_FALSE(file.reserved());
  ASSERT_EQ(errors.size(), 2u);  // the first refusal, then the retry's, given up
  EXPECT_EQ(errors[0].message(), "Error FILE/1011  Write error: out.txt");
  EXPECT_EQ(errors[1].osCode, 112);
  FCLOSE(out);
}

TEST_F(ReservedFileTest, WithoutReservationsTheCallerWritesInOrder) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  answerReservations(sys::notSupportedError());
  ReservedFile file(out, 100);
  EXPECT_FALSE(file.reserved());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(FWRITE(out, "abc"), 3);
  EXPECT_TRUE(FCLOSE(out));
  EXPECT_EQ(readFile("out.txt"), "abc");
}

}  // namespace
}  // namespace av::testing
