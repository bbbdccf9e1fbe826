// The writer thread behind the store's file writes: the program hands it writes and copies and goes
// on computing while the system puts the bytes into the files.
//
// Order: every write and copy, of every file, is done in the order it was given, one at a time, so
// a copy reads its source as the writes given before it left it, and the last of two writes to the
// same bytes wins. A ticket names each job; waitFor(ticket) returns once that job and every job
// before it is done.
//
// Memory: the bytes of queued writes are copied into buffers of the queue; a write waits before it
// is queued while the queued bytes would pass the write-queue share of the memory budget (a write
// larger than the share waits for an empty queue). Copies queue no bytes. A made write queues what
// makes its bytes, which counts as the maker bytes it keeps; the writer thread makes them into a buffer
// of its own just before it writes them, so that they are copied into the file from its cache.
//
// Failures: a job that fails is kept, unwritten, with its system error, and so is every later job of
// the same file, which is not tried; new jobs for that file are refused (ticket 0) while any are
// kept. A kept copy takes its bytes from its source when it is kept, so the source may be closed
// before the retry. retryFailed queues the kept jobs again, in their order, behind the jobs given so
// far, and waits for them: a copy from the file given after the retry reads the retried bytes. One
// that fails again is kept with the rest, as before. dropFailed gives the kept jobs up.
//
// At exit the thread finishes the queue and ends; jobs given after that are done at once, on the
// caller's thread, with the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tablestore/thread_annotations.h"
#include "tablestore/workers.h"

namespace av {

class WriteBehind;

// A file as the writer thread sees it. The calls are made on the writer thread, one at a time.
class WriteTarget {
 public:
  virtual ~WriteTarget() = default;
  // Each returns 0 or the system error.
  virtual int writeNow(uint64_t offset, const void* data, size_t n) = 0;
  virtual int readNow(uint64_t offset, void* data, size_t n, size_t* got) = 0;
  // n bytes of source at sourceOffset to this target at offset.
  virtual int copyNow(WriteTarget& source, uint64_t sourceOffset, uint64_t offset, uint64_t n) = 0;

 private:
  friend class WriteBehind;
  struct Job;
  // Under the writer's lock: a failed job and the later ones of this target, unwritten.
  std::vector<Job> failed_;
  int failedErrno_ = 0;
};

struct WriteTarget::Job {
  WriteTarget* target;
  WriteTarget* source;  // a copy from this target, or nullptr for a write of bytes
  uint64_t offset;
  uint64_t sourceOffset;
  std::vector<char> bytes;
  uint64_t n;
  uint64_t ticket;
  size_t queuedBytes;   // what the job counts in the queue's bytes
  int sourceError = 0;  // a kept copy whose source could not be read: every retry fails with it
  // A made write: gives the n bytes on the writer thread (see submitMade).
  std::function<const char*(char*)> make = nullptr;
};

// The buffers that one thread's jobs reuse, job after job, so that they stay in its cache. They
// belong to the function of the thread that runs the jobs (the writer thread's, or a caller's for a
// job done at once), never to the thread itself: nothing of them is left for the thread's end.
struct JobBuffers {
  std::vector<char> made;     // the bytes of a made write
  std::vector<char> compare;  // a file's bytes, read back to be compared with those of a write
  // The calling thread's while it runs a job; nullptr elsewhere.
  static JobBuffers* current();
};

class WriteBehind {
 public:
  // The one writer of the process, held by the process object (process.h), which ends after the
  // exit handlers and the statics made later: files closed by their destructors may still come here.
  static WriteBehind& instance();

  // Queues a copy of the bytes; 0, and nothing queued, while jobs of the target are kept.
  uint64_t submitWrite(WriteTarget* target, uint64_t offset, const void* data, size_t n);
  // Queues a write of the n bytes that make(p) gives, called once on the writer thread: it sets them
  // at p and returns p, or returns where they were made already (valid while make lives); `held` is
  // what make keeps until then. 0 as submitWrite. A made write that is kept for a retry is made then.
  uint64_t submitMade(WriteTarget* target, uint64_t offset, size_t n, std::function<const char*(char*)> make,
                      size_t makerBytes);
  // Queues a copy of n bytes of source at sourceOffset to target at offset; 0 as submitWrite.
  uint64_t submitCopy(WriteTarget* target, uint64_t offset, WriteTarget* source, uint64_t sourceOffset, uint64_t n);
  void waitFor(uint64_t ticket);
  void waitForAll();
  // The system error of the target's first kept job, or 0 when none is kept.
  int failure(WriteTarget* target);
  // Queues the kept jobs again and waits for them; the error of the first that fails again, or 0.
  int retryFailed(WriteTarget* target);
  void dropFailed(WriteTarget* target);
  // As dropFailed; true, with the lowest offset of the jobs given up, where any were kept. Only jobs
  // at or past `from` (not a header rewritten in place) that reach past `beyond` (not a rewrite of
  // bytes the file holds) count for the offset, which is UINT64_MAX when none does.
  bool dropFailedFrom(WriteTarget* target, uint64_t* offset, uint64_t from = 0, uint64_t beyond = 0);
  // Ends the thread after the queue is done; later jobs are done at once on the caller's thread.
  // Run at exit.
  void stop();

  WriteBehind() = default;
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

 private:
  using Job = WriteTarget::Job;
  uint64_t queue(Job job) REQUIRES(mutex_);
  uint64_t runNow(Job job) REQUIRES(mutex_);
  void waitForRoom(size_t n) REQUIRES(mutex_);
  bool runOrKeep(Job& job) REQUIRES(mutex_);
  static int run(Job& job);
  static void keepSourceBytes(Job& job);
  static void makeBytes(Job& job);
  void start() REQUIRES(mutex_);
  void work();
  size_t spareBytes() const REQUIRES(mutex_);
  std::vector<char> takeSpare(size_t n) REQUIRES(mutex_);
  void waitAllLocked() REQUIRES(mutex_);

  // The lock guards the queue and the kept jobs of every target (WriteTarget's failed_).
  Mutex mutex_;
  CondVar work_;
  CondVar done_;
  Task thread_;  // the writer thread, a long-lived worker, started under the lock; stop() alone joins it
  std::vector<Job> jobs_ GUARDED_BY(mutex_);  // jobs_[head_] onwards are waiting
  size_t head_ GUARDED_BY(mutex_) = 0;
  std::vector<std::vector<char>> spare_ GUARDED_BY(mutex_);
  size_t queuedBytes_ GUARDED_BY(mutex_) = 0;
  size_t queueShare_ GUARDED_BY(mutex_) = 0;  // the share of the budget of the thread that queued last (memory_budget.h)
  uint64_t nextTicket_ GUARDED_BY(mutex_) = 1;
  uint64_t doneTicket_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace av
