// The writer thread on files kept in memory: the order of writes and copies within a file and across
// files, the bound on queued bytes, failed writes kept and retried in order; and on real files a cut
// that waits for a copy reading the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tablestore/files.h"
#include "support/options.h"
#include "tablestore/io/file_system.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/write_behind.h"
#include "tablestore/memory_budget.h"
#include "tablestore/store_fixture.h"

namespace av::testing {
namespace {

// What the targets did, in order: "name:offset" per write done, "name:offset!" per write failed.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

// A closed gate stops the writer thread in the target's next write until it is opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = true;
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
};

class MemoryTarget : public WriteTarget {
 public:
  MemoryTarget(std::string name, Log& log, Gate* gate = nullptr) : name_(std::move(name)), log_(log), gate_(gate) {}
  void failNext(int writes, int err) {
    failures_ = writes;
    err_ = err;
  }
  std::string bytes() const { return bytes_; }

  int writeNow(uint64_t offset, const void* data, size_t n) override {
    if (gate_ != nullptr) gate_->pass();
    if (failures_ > 0) {
      --failures_;
      log_.add(name_ + ":" + std::to_string(offset) + "!");
      return err_;
    }
    log_.add(name_ + ":" + std::to_string(offset));
    if (bytes_.size() < offset + n) bytes_.resize(static_cast<size_t>(offset + n), '\0');
    bytes_.replace(static_cast<size_t>(offset), n, static_cast<const char*>(data), n);
    return 0;
  }
  int readNow(uint64_t offset, void* data, size_t n, size_t* got) override {
    *got = offset >= bytes_.size() ? 0 : std::min(n, bytes_.size() - static_cast<size_t>(offset));
    bytes_.copy(static_cast<char*>(data), *got, static_cast<size_t>(offset));
    return 0;
  }
  int copyNow(WriteTarget& source, uint64_t sourceOffset, uint64_t offset, uint64_t n) override {
    std::string buffer(static_cast<size_t>(n), '\0');
    size_t got = 0;
    source.readNow(sourceOffset, &buffer[0], buffer.size(), &got);
    return writeNow(offset, buffer.data(), got);
  }

 private:
  std::string name_;
  Log& log_;
  Gate* gate_;
  std::string bytes_;
  int failures_ = 0;
  int err_ = 0;
};

constexpr int kDiskFull = 28;

TEST(WriteBehind, WritesAndCopiesOfAllFilesAreDoneInTheOrderGiven) {
  WriteBehind behind;
  Log log;
  MemoryTarget a("a", log), b("b", log);
  behind.submitWrite(&a, 0, "abcd", 4);
  behind.submitCopy(&b, 0, &a, 0, 4);  // sees the first write of a, not the second
  behind.submitWrite(&a, 1, "XY", 2);
  const uint64_t last = behind.submitCopy(&b, 4, &a, 0, 4);
  behind.waitFor(last);
  EXPECT_EQ(a.bytes(), "aXYd");
  EXPECT_EQ(b.bytes(), "abcdaXYd");
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"a:0", "b:0", "a:1", "b:4"}));
}

// A failed write is kept with the later writes of its file, which are not tried, while the other
// files go on; new writes of the file are refused. Retry does them again behind the queue, in their
// order, so a copy given after the retry reads what it wrote.
TEST(WriteBehind, FailedWriteIsKeptWithTheLaterOnesAndRetriedInTheirOrder) {
  WriteBehind behind;
  Log log;
  Gate gate;
  MemoryTarget gated("gated", log, &gate), a("a", log), b("b", log);
  gate.close();
  behind.submitWrite(&gated, 0, "h", 1);  // stops the writer until the jobs below are queued
  a.failNext(1, kDiskFull);
  behind.submitWrite(&a, 0, "1111", 4);
  behind.submitWrite(&a, 2, "22", 2);
  behind.submitWrite(&b, 0, "b", 1);
  gate.release();
  behind.waitForAll();
  EXPECT_EQ(behind.failure(&a), kDiskFull);
  EXPECT_EQ(behind.submitWrite(&a, 0, "3", 1), 0u);
  EXPECT_EQ(b.bytes(), "b");
  EXPECT_EQ(a.bytes(), "");

  EXPECT_EQ(behind.retryFailed(&a), 0);
  EXPECT_EQ(behind.failure(&a), 0);
  behind.waitFor(behind.submitCopy(&b, 1, &a, 0, 4));
  EXPECT_EQ(a.bytes(), "1122");
  EXPECT_EQ(b.bytes(), "b1122");
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"gated:0", "a:0!", "b:0", "a:0", "a:2", "b:1"}));
}

TEST(WriteBehind, RetryThatFailsAgainKeepsTheRestAndDropGivesThemUp) {
  WriteBehind behind;
  Log log;
  MemoryTarget a("a", log);
  a.failNext(1, kDiskFull);
  behind.waitFor(behind.submitWrite(&a, 0, "ab", 2));
  EXPECT_EQ(behind.failure(&a), kDiskFull);
  a.failNext(1, kDiskFull + 1);
  EXPECT_EQ(behind.retryFailed(&a), kDiskFull + 1);
  EXPECT_EQ(behind.failure(&a), kDiskFull + 1);
  EXPECT_EQ(behind.retryFailed(&a), 0);
  EXPECT_EQ(a.bytes(), "ab");

  a.failNext(1, kDiskFull);
  behind.waitFor(behind.submitWrite(&a, 0, "zz", 2));
  behind.dropFailed(&a);
  EXPECT_EQ(behind.failure(&a), 0);
  behind.waitFor(behind.submitWrite(&a, 1, "c", 1));
  EXPECT_EQ(a.bytes(), "ac");
}

// A write that would pass the write-queue share waits until the writer has made room; one larger
// than the share goes alone.
TEST(WriteBehind, QueuedBytesStayWithinTheirShare) {
  const OptionsForScope budget(withMemoryBudget(8 * 1000));  // a write-queue share of 1,000 bytes
  ASSERT_EQ(writeQueueShare(), 1000u);
  WriteBehind behind;
  Log log;
  Gate gate;
  MemoryTarget a("a", log, &gate);
  const std::string bytes(600, 'x');
  gate.close();
  std::atomic<int> queued{0};
  std::thread writer([&] {
    for (int k = 0; k < 3; ++k) {
      behind.submitWrite(&a, uint64_t(k) * 600, bytes.data(), bytes.size());
      ++queued;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(queued.load(), 1);  // the second waits while the first is stopped at the gate
  gate.release();
  writer.join();
  behind.waitForAll();
  EXPECT_EQ(a.bytes(), std::string(1800, 'x'));

  const std::string large(2500, 'y');
  behind.waitFor(behind.submitWrite(&a, 0, large.data(), large.size()));
  EXPECT_EQ(a.bytes().substr(0, 2500), large);
}

// Reads of the source made slow, so that the writer thread is still copying from it when the
// program cuts it.
class SlowReads : public FileSystem {
 public:
  int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return FileSystem::readAt(file, offset, data, n, got);
  }
  int copyRange(sys::FileHandle, uint64_t, sys::FileHandle, uint64_t, uint64_t, uint64_t* done) override {
    *done = 0;  // through the slow reads
    return 0;
  }
};

using WriteBehindFiles = StoreTest;

TEST_F(WriteBehindFiles, CutWaitsForTheCopiesThatReadTheFile) {
  writeFile("in.txt", "abcdefgh");
  SlowReads slow;
  {
    const ScopedFileSystem inUse(slow);
    OsFile in, out;
    ASSERT_TRUE(in.open("in.txt", true, false));
    ASSERT_TRUE(out.create("out.txt", false));
    EXPECT_EQ(out.copyFrom(in, 8), 8u);
    EXPECT_TRUE(in.truncate(0));
    EXPECT_TRUE(out.close());
    EXPECT_TRUE(in.close());
  }
  EXPECT_EQ(readFile("out.txt"), "abcdefgh");
  EXPECT_EQ(readFile("in.txt"), "");
}

}  // namespace
}  // namespace av::testing
