// The system's file calls: the program's error numbers, the lock, and reads, writes, cuts, stamps
// and renames at the level of the platform itself, on whichever system the suite runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/system.h"

// ThreadSanitizer keeps a shadow of every page a thread reads, in the process's own memory.
#if defined(__SANITIZE_THREAD__)
#define ARCVANE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ARCVANE_UNDER_TSAN 1
#endif
#endif

namespace av::sys {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("arcvane-platform-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(dir_, error);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST(ProgramErrorCode, SystemNumbersMapOntoTheProgramsOwn) {
  struct Case {
    int system;
    int program;
  } cases[] = {
#ifdef _WIN32
      {2, 2}, {3, 2}, {5, 5}, {32, 32}, {33, 32}, {112, 112}, {39, 112}, {87, 1087}, {0, 0},
#else
      {ENOENT, 2}, {ENOTDIR, 2},  {EACCES, 5},  {EPERM, 5},    {EROFS, 5},        {EWOULDBLOCK, 32},
      {EBUSY, 32}, {ENOSPC, 112}, {EFBIG, 112}, {EDQUOT, 112}, {EIO, 1000 + EIO}, {0, 0},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(programErrorCode(c.system), c.program) << c.system;
  EXPECT_EQ(programErrorCode(diskFullError()), 112);
  EXPECT_EQ(programErrorCode(accessDeniedError()), 5);
}

TEST_F(PlatformFiles, LockRefusesASecondLockAndAnEraseButNotAReaderNorASecondHandle) {
  FileHandle locked = kNoFile;
  ASSERT_EQ(openFile(path("t.dbf"), OpenMode::CreateOrOpen, true, &locked), 0);
  FileHandle second = kNoFile;
  EXPECT_EQ(programErrorCode(openFile(path("t.dbf"), OpenMode::ReadWrite, true, &second)), 32);
  EXPECT_EQ(second, kNoFile);
  FileStamp erased;
  EXPECT_EQ(programErrorCode(eraseUnlockedFile(path("t.dbf"), &erased)), 32);
  FileHandle reader = kNoFile;
  ASSERT_EQ(openFile(path("t.dbf"), OpenMode::Read, false, &reader), 0);
  EXPECT_EQ(closeFile(reader), 0);
  // A second handle of the locked open writes and reads the file, and keeps the lock once the first
  // is closed.
  FileHandle copy = kNoFile;
  ASSERT_EQ(duplicateFile(locked, &copy), 0);
  ASSERT_EQ(writeAt(copy, 0, "dup", 3), 0);
  char buf[4] = {};
  size_t got = 0;
  ASSERT_EQ(readAt(locked, 0, buf, 3, &got), 0);
  EXPECT_EQ(std::string(buf, got), "dup");
  EXPECT_EQ(closeFile(locked), 0);
  EXPECT_EQ(programErrorCode(openFile(path("t.dbf"), OpenMode::ReadWrite, true, &second)), 32);
  EXPECT_EQ(closeFile(copy), 0);
  EXPECT_EQ(eraseUnlockedFile(path("t.dbf"), &erased), 0);
  EXPECT_EQ(programErrorCode(eraseUnlockedFile(path("t.dbf"), &erased)), 2);
  EXPECT_EQ(programErrorCode(openFile(path("t.dbf"), OpenMode::Read, false, &reader)), 2);
  EXPECT_EQ(programErrorCode(openFile(path("none/t.dbf"), OpenMode::CreateOrOpen, false, &reader)), 2);
  EXPECT_NE(openFile(dir_.string(), OpenMode::Read, false, &reader), 0);  // a folder is no file
}

TEST_F(PlatformFiles, OffsetsCutStampAndRename) {
  FileHandle f = kNoFile;
  ASSERT_EQ(openFile(path("a.txt"), OpenMode::CreateOrOpen, true, &f), 0);
  ASSERT_EQ(writeAt(f, 4, "xyz", 3), 0);
  ASSERT_EQ(writeAt(f, 0, "ab", 2), 0);
  char buf[16] = {};
  size_t got = 0;
  ASSERT_EQ(readAt(f, 0, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), std::string("ab\0\0xyz", 7));
  ASSERT_EQ(readAt(f, 5, buf, 8, &got), 0);
  EXPECT_EQ(std::string(buf, got), "yz");
  ASSERT_EQ(cutFile(f, 3), 0);
  FileStamp before;
  ASSERT_EQ(fileStamp(f, &before), 0);
  EXPECT_EQ(before.size, 3u);
  EXPECT_EQ(closeFile(f), 0);

  ASSERT_EQ(renameFile(path("a.txt"), path("b.txt")), 0);
  FileStamp after;
  ASSERT_EQ(pathStamp(path("b.txt"), &after), 0);
  EXPECT_TRUE(after.sameFile(before));
  EXPECT_TRUE(isOrdinaryFile(path("b.txt")));
  EXPECT_FALSE(isOrdinaryFile(path("a.txt")));
  EXPECT_FALSE(isOrdinaryFile(dir_.string()));
  EXPECT_EQ(programErrorCode(renameFile(path("a.txt"), path("c.txt"))), 2);
}

TEST_F(PlatformFiles, ReadOnlyViewShowsLaterWritesWithinItsLengthAndSurvivesADrop) {
  FileHandle f = kNoFile;
  ASSERT_EQ(openFile(path("m.bin"), OpenMode::CreateOrOpen, true, &f), 0);
  MappedView empty;
  ASSERT_EQ(mapForReading(f, &empty), 0);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0u);
  const std::string bytes(100000, 'q');
  ASSERT_EQ(writeAt(f, 0, bytes.data(), bytes.size()), 0);
  MappedView view;
  ASSERT_EQ(mapForReading(f, &view), 0);
  ASSERT_EQ(view.size, bytes.size());
  EXPECT_EQ(std::string(view.data, view.size), bytes);
  ASSERT_EQ(writeAt(f, 70000, "new", 3), 0);  // through the file, seen through the view
  EXPECT_EQ(std::string(view.data + 69999, 5), "qnewq");
  dropResidentPages(view);
  EXPECT_EQ(std::string(view.data + 69999, 5), "qnewq");
  unmapView(&view);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(cutFile(f, 10), 0);  // nothing holds the file mapped now (Windows refuses otherwise)
  EXPECT_EQ(closeFile(f), 0);
}

// The process's own memory, which decides whether a file's view may stay resident, grows with the
// heap it fills and not with the pages of a file it reads through a view.
TEST_F(PlatformFiles, PrivateMemoryCountsTheHeapButNotTheViewsOfFiles) {
  const std::uint64_t before = privateMemoryBytes();
  if (before == 0) GTEST_SKIP() << "this system does not tell the process's own memory";
  constexpr size_t kMB = size_t(1) << 20;
  std::vector<char> heap(64 * kMB, 1);
  const std::uint64_t withHeap = privateMemoryBytes();
  EXPECT_GE(withHeap, before + 48 * kMB);
  FileHandle f = kNoFile;
  ASSERT_EQ(openFile(path("v.bin"), OpenMode::CreateOrOpen, true, &f), 0);
  const std::string block(kMB, 'v');
  for (size_t k = 0; k < 32; ++k) ASSERT_EQ(writeAt(f, k * kMB, block.data(), block.size()), 0);
  MappedView view;
  ASSERT_EQ(mapForReading(f, &view), 0);
  size_t vs = 0;
  for (size_t at = 0; at < view.size; at += 4096) vs += view.data[at] == 'v';
  EXPECT_EQ(vs, 32 * kMB / 4096);
#ifndef ARCVANE_UNDER_TSAN
  EXPECT_LT(privateMemoryBytes(), withHeap + 8 * kMB);
#endif
  EXPECT_EQ(heap[12345], 1);
  unmapView(&view);
  EXPECT_EQ(closeFile(f), 0);
}

#ifndef _WIN32
// Pages past the end of a file cut by another open cannot be given: the copy fails with an I/O error
// and the process goes on, on the program's thread and on one that blocks signals (the writer's).
TEST_F(PlatformFiles, CopyFromAViewPastACutElsewhereFailsAndTheProcessGoesOn) {
  FileHandle f = kNoFile;
  ASSERT_EQ(openFile(path("cut.bin"), OpenMode::CreateOrOpen, false, &f), 0);
  const std::string bytes(5 * 4096, 'c');
  ASSERT_EQ(writeAt(f, 0, bytes.data(), bytes.size()), 0);
  MappedView view;
  ASSERT_EQ(mapForReading(f, &view), 0);
  FileHandle other = kNoFile;
  ASSERT_EQ(openFile(path("cut.bin"), OpenMode::ReadWrite, false, &other), 0);
  ASSERT_EQ(cutFile(other, 100), 0);
  char buf[64] = {};
  EXPECT_EQ(copyFromView(view, 3 * 4096, buf, sizeof buf), ioError());
  int onBlockingThread = 0;
  std::thread([&] {
    const SignalsBlocked blocked;
    onBlockingThread = copyFromView(view, 4 * 4096 + 7, buf, sizeof buf);
  }).join();
  EXPECT_EQ(onBlockingThread, ioError());
  ASSERT_EQ(copyFromView(view, 10, buf, 50), 0);  // within the new length the view still reads
  EXPECT_EQ(std::string(buf, 50), bytes.substr(10, 50));
  unmapView(&view);
  EXPECT_EQ(closeFile(other), 0);
  EXPECT_EQ(closeFile(f), 0);
}
#endif

TEST_F(PlatformFiles, ModificationTimesCompareAsTheWrites) {
  FileHandle f = kNoFile;
  for (const char* name : {"old.txt", "new.txt"}) {
    ASSERT_EQ(openFile(path(name), OpenMode::CreateOrOpen, false, &f), 0);
    ASSERT_EQ(writeAt(f, 0, "x", 1), 0);
    ASSERT_EQ(closeFile(f), 0);
  }
  // Both set, since the runtime's own clock may count whole seconds only (mingw's does).
  const fs::file_time_type written = fs::last_write_time(path("old.txt"));
  fs::last_write_time(path("old.txt"), written);
  fs::last_write_time(path("new.txt"), written + std::chrono::seconds(10));
  std::int64_t older = 0;
  std::int64_t newer = 0;
  ASSERT_EQ(modificationTime(path("old.txt"), &older), 0);
  ASSERT_EQ(modificationTime(path("new.txt"), &newer), 0);
  EXPECT_EQ(newer - older, std::int64_t{10} * 1000000000);
  // Counted from 1970: the file was written within the last hour.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) * 1000000000;
  EXPECT_LT(std::llabs(now - older), std::int64_t{3600} * 1000000000);
  EXPECT_EQ(programErrorCode(modificationTime(path("none.txt"), &older)), 2);
}

TEST(PlatformFolder, CurrentDirectoryIsLockedOnce) {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("arcvane-folder-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::current_path(dir);
  FileHandle first = kNoFile;
  FileHandle second = kNoFile;
  EXPECT_EQ(lockCurrentFolder(&first), 0);
  EXPECT_EQ(programErrorCode(lockCurrentFolder(&second)), 32);
  releaseFolder(first);
  EXPECT_EQ(lockCurrentFolder(&second), 0);
  releaseFolder(second);
  EXPECT_FALSE(currentDirectory().empty());
  fs::current_path(old);
  fs::remove_all(dir);
}

// The folder's rights as a run finds them: writable in a folder of its own, and the check leaves no
// file there (Windows tries a file of its own). Without write permission (POSIX, not as root, who
// may write anyway) the folder is not writable.
TEST(PlatformFolder, WritableFolderIsToldWithoutAFileLeft) {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("arcvane-rights-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::current_path(dir);
  EXPECT_TRUE(currentFolderWritable());
  EXPECT_TRUE(fs::is_empty(dir));
#ifndef _WIN32
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(currentFolderWritable());
    fs::permissions(dir, fs::perms::owner_all);
  }
#endif
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace av::sys
