// Small reads served from a read-only view of the file: what they read after the file grew or was cut
// through another open, at and past its end, across drops of the view's pages, and where the file
// system makes no view or fails the read; and that reads that jump about go back to calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/system.h"
#include "support/options.h"
#include "support/write_faults.h"
#include "tablestore/io/file_system.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/read_map.h"
#include "tablestore/memory_budget.h"
#include "tablestore/store_fixture.h"

namespace av::testing {
namespace {

// Counts the read calls; refuses every view where told to.
class CountingFiles : public FileSystem {
 public:
  bool refuseViews = false;
  std::atomic<int> readCalls{0};
  int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) override {
    ++readCalls;
    return FileSystem::readAt(file, offset, data, n, got);
  }
  int mapForReading(sys::FileHandle file, sys::MappedView* view) override {
    if (refuseViews) return sys::notSupportedError();
    return FileSystem::mapForReading(file, view);
  }
};

class ReadMapTest : public StoreTest {
 protected:
  void TearDown() override {
    ReadMap::setResidentBound(0);
    StoreTest::TearDown();
  }
  // Byte k of the test pattern.
  static char at(uint64_t k) { return static_cast<char>('a' + (k * 7 + k / 251) % 26); }
  static std::string pattern(uint64_t from, size_t n) {
    std::string s(n, '\0');
    for (size_t k = 0; k < n; ++k) s[k] = at(from + k);
    return s;
  }
  static void fill(OsFile& f, uint64_t from, size_t n) {
    const std::string s = pattern(from, n);
    ASSERT_TRUE(f.writeAt(from, s.data(), s.size()));
  }
  // Reads n bytes at offset; the bytes read (fewer at the end), or "!" on failure.
  static std::string read(OsFile& f, uint64_t offset, size_t n) {
    std::string s(n, '\0');
    size_t got = 0;
    if (!f.readAt(offset, s.data(), n, &got)) return "!";
    s.resize(got);
    return s;
  }
};

TEST_F(ReadMapTest, ReadsSeeGrowthAndEndShortAtTheEnd) {
  CountingFiles files;
  ScopedFileSystem inUse(files);
  OsFile f;
  ASSERT_TRUE(f.create("grow.bin", true));
  fill(f, 0, 1000);
  EXPECT_EQ(read(f, 10, 100), pattern(10, 100));
  EXPECT_EQ(files.readCalls.load(), 0);  // served by the view
  fill(f, 1000, 300000);                 // grows past the view
  // Reads past the view are right whether they are called or mapped again; after a few, the file
  // is mapped again and reads are served by the view.
  for (uint64_t k = 0; k < 40; ++k) EXPECT_EQ(read(f, 1000 + k * 7000, 500), pattern(1000 + k * 7000, 500)) << k;
  const int calls = files.readCalls.load();
  EXPECT_LT(calls, 40);
  EXPECT_EQ(read(f, 250000, 3000), pattern(250000, 3000));
  EXPECT_EQ(files.readCalls.load(), calls);
  // At the end: short, then nothing, as a read call reads.
  EXPECT_EQ(read(f, 300990, 50), pattern(300990, 10));
  EXPECT_EQ(read(f, 301000, 50), "");
  EXPECT_EQ(read(f, 1 << 30, 50), "");
  // A read of 64 KB or more is one call.
  EXPECT_EQ(read(f, 0, ReadMap::kLargeRead), pattern(0, ReadMap::kLargeRead));
  EXPECT_GT(files.readCalls.load(), calls);
  EXPECT_TRUE(f.close());
}

TEST_F(ReadMapTest, CutThroughAnotherOpenEndsTheReadsOfTheFirst) {
  OsFile writer;
  ASSERT_TRUE(writer.create("cut.bin", false));
  fill(writer, 0, 5 << 20);
  ASSERT_TRUE(writer.flushWrites());
  OsFile reader;
  ASSERT_TRUE(reader.open("cut.bin", false, false));
  EXPECT_EQ(read(reader, (4 << 20) + 5, 100), pattern((4 << 20) + 5, 100));  // maps all 5 MB
  ASSERT_TRUE(writer.truncate(1000));
  // The pages past the cut are gone: a view made before it would fault there.
  EXPECT_EQ(read(reader, (4 << 20) + 5, 100), "");
  EXPECT_EQ(read(reader, 990, 100), pattern(990, 10));
  fill(writer, 1000, 20000);  // and grows again
  ASSERT_TRUE(writer.flushWrites());
  EXPECT_EQ(read(reader, 15000, 200), pattern(15000, 200));
  // A file made anew through another open: on POSIX the new file takes the name and the reader
  // keeps the bytes of the file it opened; where the name stays with the open file, it is cut.
  OsFile again;
  ASSERT_TRUE(again.create("cut.bin", false));
#ifdef _WIN32
  EXPECT_EQ(read(reader, 15000, 200), "");
#else
  EXPECT_EQ(read(reader, 15000, 200), pattern(15000, 200));
#endif
  EXPECT_EQ(again.size(), 0);
  EXPECT_TRUE(again.close());
  EXPECT_TRUE(reader.close());
  EXPECT_TRUE(writer.close());
}

#ifndef _WIN32
// Another program cuts a table the store reads through a view: the read past the new end is a read
// error, not the end of the process, and the reads after it, by call, find the end of the file.
TEST_F(ReadMapTest, AFileCutByAnotherProgramFailsTheReadPastItsEnd) {
  OsFile f;
  ASSERT_TRUE(f.create("elsewhere.bin", false));
  fill(f, 0, 5 << 20);
  ASSERT_TRUE(f.flushWrites());
  EXPECT_EQ(read(f, 10, 100), pattern(10, 100));  // maps the 5 MB
  sys::FileHandle other = sys::kNoFile;
  ASSERT_EQ(sys::openFile("elsewhere.bin", sys::OpenMode::ReadWrite, false, &other), 0);
  ASSERT_EQ(sys::cutFile(other, 1000), 0);
  EXPECT_EQ(read(f, 3 << 20, 100), "!");
  EXPECT_EQ(f.error(), sys::ioError());
  EXPECT_EQ(read(f, 3 << 20, 100), "");
  EXPECT_EQ(read(f, 990, 100), pattern(990, 10));
  EXPECT_EQ(sys::closeFile(other), 0);
  EXPECT_TRUE(f.close());
}
#endif

TEST_F(ReadMapTest, PagesDroppedPastTheBoundAndJumpingReadsGoByCall) {
  CountingFiles files;
  ScopedFileSystem inUse(files);
  OptionsForScope tight(withMemoryBudget(sys::privateMemoryBytes() + (8 << 20)));  // too little to pin the view
  OsFile f;
  ASSERT_TRUE(f.create("big.bin", true));
  const uint64_t size = 24 << 20;  // more than the bound on what views not pinned may keep
  for (uint64_t at = 0; at < size; at += 1 << 20) fill(f, at, 1 << 20);
  // A scan in small reads: the view serves it and its pages are dropped each time it passed the bound.
  const uint64_t drops = ReadMap::drops();
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t at = 0; at < size; at += 8000) ASSERT_EQ(read(f, at, 300), pattern(at, 300)) << at;
  }
  EXPECT_EQ(files.readCalls.load(), 0);
  EXPECT_GT(ReadMap::drops(), drops);
  // With a bound that every read passes, every read touches pages dropped before: after a round of
  // watching, the reads go by call, and read the same bytes.
  ReadMap::setResidentBound(1);
  for (uint64_t k = 0; k < 200; ++k) {
    const uint64_t at = (k * 2654435761u) % (size - 300);
    ASSERT_EQ(read(f, at, 300), pattern(at, 300)) << at;
  }
  EXPECT_GE(files.readCalls.load(), 100);
  EXPECT_TRUE(f.close());
}

// A view whose file fits in what the budget leaves beside the process's own memory, with an eighth
// of the budget to spare for that memory's growth, keeps its pages, however its reads jump; once the budget no longer
// leaves the room, its pages are dropped and its jumping reads go by call, as those of a file too large to be pinned do
// from the start.
TEST_F(ReadMapTest, AViewIsPinnedWhileItsFileFitsTheBudgetBesideTheProcesssOwnMemory) {
  const uint64_t own = sys::privateMemoryBytes();
  if (own == 0) GTEST_SKIP() << "this system does not tell the process's own memory";
  constexpr uint64_t kMB = uint64_t(1) << 20;
  const uint64_t size = 24 * kMB;
  {
    OsFile f;
    ASSERT_TRUE(f.create("pinned.bin", true));
    for (uint64_t at = 0; at < size; at += kMB) fill(f, at, kMB);
    ASSERT_TRUE(f.close());
  }
  CountingFiles files;
  ScopedFileSystem inUse(files);
  ReadMap::setResidentBound(1);  // a view not pinned would drop its pages on every new block
  OsFile f;
  auto jump = [&](uint64_t reads) {
    for (uint64_t k = 0; k < reads; ++k) {
      const uint64_t at = (k * 2654435761u) % (size - 300);
      ASSERT_EQ(read(f, at, 300), pattern(at, 300)) << at;
    }
  };
  OptionsForScope roomy(withMemoryBudget(own + 256 * kMB));
  ASSERT_TRUE(f.open("pinned.bin", false, false));
  const uint64_t drops = ReadMap::drops();
  jump(5000);
  EXPECT_EQ(files.readCalls.load(), 0);
  EXPECT_EQ(ReadMap::drops(), drops);
  {
    OptionsForScope tight(withMemoryBudget(own + 8 * kMB));  // the process's own memory now fills the budget
    jump(5000);                                              // a check of the room comes within 4,096 pinned reads
    EXPECT_GT(ReadMap::drops(), drops);
    EXPECT_GE(files.readCalls.load(), 100);
    // Pinned again, then an index grows while no view is read: the look at the room comes with it.
    ASSERT_TRUE(f.close());
    {
      OptionsForScope roomyAgain(withMemoryBudget(own + 256 * kMB));
      ASSERT_TRUE(f.open("pinned.bin", false, false));
      const int before = files.readCalls.load();
      jump(100);
      EXPECT_EQ(files.readCalls.load(), before);
    }
    const uint64_t dropsBefore = ReadMap::drops();
    countIndexBytes(int64_t(4) << 20);
    countIndexBytes(-(int64_t(4) << 20));
    EXPECT_GT(ReadMap::drops(), dropsBefore);
    // Opened again under the tight budget, the file is not pinned from the start.
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open("pinned.bin", false, false));
    const int calls = files.readCalls.load();
    jump(200);
    EXPECT_GE(files.readCalls.load(), calls + 100);
  }
  ASSERT_TRUE(f.close());
  // Room for the file beside the process's own memory, but not for the eighth of the budget kept
  // free for that memory's growth: the view is not held, and its jumping reads go by call.
  const OptionsForScope noGrowthRoom(withMemoryBudget(sys::privateMemoryBytes() + size + kMB));
  ASSERT_TRUE(f.open("pinned.bin", false, false));
  const int calls = files.readCalls.load();
  jump(200);
  EXPECT_GE(files.readCalls.load(), calls + 100);
  ASSERT_TRUE(f.close());
}

TEST_F(ReadMapTest, NoViewMeansReadCallsAndAFailedReadThroughTheViewIsAFailedRead) {
  CountingFiles files;
  files.refuseViews = true;
  {
    ScopedFileSystem inUse(files);
    OsFile f;
    ASSERT_TRUE(f.create("plain.bin", true));
    fill(f, 0, 5000);
    for (uint64_t at = 0; at < 5000; at += 500)
      EXPECT_EQ(read(f, at, 600), pattern(at, std::min<uint64_t>(600, 5000 - at)));
    EXPECT_EQ(files.readCalls.load(), 10);
    EXPECT_TRUE(f.close());
  }
  FilesFailing failing;
  OsFile f;
  ASSERT_TRUE(f.open("plain.bin", false, false));
  EXPECT_EQ(read(f, 0, 10), pattern(0, 10));  // mapped
  failing->arm(FileCall::Read, 2, sys::ioError());
  EXPECT_EQ(read(f, 10, 10), pattern(10, 10));
  EXPECT_EQ(read(f, 20, 10), "!");
  EXPECT_EQ(f.error(), sys::ioError());
  EXPECT_EQ(read(f, 30, 10), pattern(30, 10));
  EXPECT_EQ(failing->failedCalls(), 1);
}

}  // namespace
}  // namespace av::testing
