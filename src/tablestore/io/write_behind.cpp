#include "tablestore/io/write_behind.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/files.h"
#include "platform/system.h"
#include "tablestore/memory_budget.h"
#include "tablestore/process.h"
#include "tablestore/workers.h"

namespace av {

namespace {

constexpr size_t kSpareBuffers = 48;
constexpr size_t kCompactAfter = 256;  // done jobs dropped from the front of the queue

std::vector<char> copyOf(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  return std::vector<char>(p, p + n);
}

thread_local JobBuffers* t_jobBuffers = nullptr;

// The buffers of a thread's jobs for the scope of the function that owns them.
class JobBuffersInUse {
 public:
  explicit JobBuffersInUse(JobBuffers* buffers) : saved_(t_jobBuffers) { t_jobBuffers = buffers; }
  ~JobBuffersInUse() { t_jobBuffers = saved_; }
  JobBuffersInUse(const JobBuffersInUse&) = delete;
  JobBuffersInUse& operator=(const JobBuffersInUse&) = delete;

 private:
  JobBuffers* saved_;
};

}  // namespace

JobBuffers* JobBuffers::current() { return t_jobBuffers; }

// The process object holds the writer; it is stopped at exit, after the queue is done.
WriteBehind& WriteBehind::instance() {
  static WriteBehind* const self = [] {
    WriteBehind* w = &process().writer;
    std::atexit([] { instance().stop(); });
    return w;
  }();
  return *self;
}

WriteBehind::~WriteBehind() { stop(); }

uint64_t WriteBehind::submitWrite(WriteTarget* target, uint64_t offset, const void* data, size_t n) {
  MutexLock lock(mutex_);
  if (!target->failed_.empty()) return 0;
  if (stopped_) return runNow(Job{target, nullptr, offset, 0, copyOf(data, n), n, 0, 0});
  waitForRoom(n);
  std::vector<char> bytes = takeSpare(n);
  lock.unlock();
  std::memcpy(bytes.data(), data, n);
  lock.lock();
  return queue(Job{target, nullptr, offset, 0, std::move(bytes), n, 0, n});
}

uint64_t WriteBehind::submitMade(WriteTarget* target, uint64_t offset, size_t n, std::function<const char*(char*)> make,
                                 size_t makerBytes) {
  const MutexLock lock(mutex_);
  if (!target->failed_.empty()) return 0;
  Job job{target, nullptr, offset, 0, {}, n, 0, 0};
  job.make = std::move(make);
  if (stopped_) return runNow(std::move(job));
  waitForRoom(makerBytes);
  job.queuedBytes = makerBytes;
  return queue(std::move(job));
}

// Starts the thread when needed and waits until n more bytes fit in the queue's share (or the queue
// is empty), then counts them as queued.
void WriteBehind::waitForRoom(size_t n) {
  if (thread_.empty()) start();
  const size_t bound = queueShare_ = writeQueueShare();
  while (!(queuedBytes_ == 0 || queuedBytes_ + n <= bound)) done_.wait(mutex_);
  queuedBytes_ += n;
}

uint64_t WriteBehind::submitCopy(WriteTarget* target, uint64_t offset, WriteTarget* source, uint64_t sourceOffset,
                                 uint64_t n) {
  const MutexLock lock(mutex_);
  if (!target->failed_.empty()) return 0;
  if (stopped_) return runNow(Job{target, source, offset, sourceOffset, {}, n, 0, 0});
  if (thread_.empty()) start();
  return queue(Job{target, source, offset, sourceOffset, {}, n, 0, 0});
}

void WriteBehind::waitForAll() {
  const MutexLock lock(mutex_);
  waitAllLocked();
}

void WriteBehind::waitFor(uint64_t ticket) {
  const MutexLock lock(mutex_);
  while (!(doneTicket_ >= ticket)) done_.wait(mutex_);
}

int WriteBehind::failure(WriteTarget* target) {
  const MutexLock lock(mutex_);
  return target->failed_.empty() ? 0 : target->failedErrno_;
}

int WriteBehind::retryFailed(WriteTarget* target) {
  const MutexLock lock(mutex_);
  waitAllLocked();  // the target's jobs given before are done or kept
  std::vector<Job> jobs;
  jobs.swap(target->failed_);
  target->failedErrno_ = 0;
  if (jobs.empty()) return 0;
  uint64_t last = 0;
  for (Job& job : jobs) {
    if (stopped_) {
      last = runNow(std::move(job));
      continue;
    }
    if (thread_.empty()) start();
    // The kept bytes are in memory already: they count in the queue without waiting for room.
    job.queuedBytes = job.bytes.size();
    queuedBytes_ += job.queuedBytes;
    last = queue(std::move(job));
  }
  while (!(doneTicket_ >= last)) done_.wait(mutex_);
  return target->failed_.empty() ? 0 : target->failedErrno_;
}

bool WriteBehind::dropFailedFrom(WriteTarget* target, uint64_t* offset, uint64_t from, uint64_t beyond) {
  const MutexLock lock(mutex_);
  if (target->failed_.empty()) return false;
  *offset = UINT64_MAX;
  for (const Job& job : target->failed_) {
    if (job.offset >= from && job.offset + job.n > beyond) *offset = std::min(*offset, job.offset);
  }
  std::vector<Job>().swap(target->failed_);
  target->failedErrno_ = 0;
  return true;
}

void WriteBehind::dropFailed(WriteTarget* target) {
  const MutexLock lock(mutex_);
  std::vector<Job>().swap(target->failed_);
  target->failedErrno_ = 0;
}

int WriteBehind::run(Job& job) {
  if (job.sourceError != 0) return job.sourceError;
  if (job.make) {
    // Made into the same buffer each time, which stays in this thread's cache.
    JobBuffers* own = JobBuffers::current();
    JobBuffers local;
    std::vector<char>& made = own != nullptr ? own->made : local.made;
    const size_t n = static_cast<size_t>(job.n);
    if (made.size() < n) made.resize(n);
    const char* bytes = job.make(made.data());
    const int err = job.target->writeNow(job.offset, bytes, n);
    if (err != 0) {
      job.bytes.assign(bytes, bytes + n);
      job.make = nullptr;
    }
    return err;
  }
  if (job.source != nullptr) return job.target->copyNow(*job.source, job.sourceOffset, job.offset, job.n);
  return job.target->writeNow(job.offset, job.bytes.data(), static_cast<size_t>(job.n));
}

uint64_t WriteBehind::queue(Job job) {
  job.ticket = nextTicket_++;
  const uint64_t ticket = job.ticket;
  jobs_.push_back(std::move(job));
  work_.notifyOne();
  return ticket;
}

// After stop: the job is done here and now.
uint64_t WriteBehind::runNow(Job job) {
  job.ticket = nextTicket_++;
  job.queuedBytes = 0;
  const uint64_t ticket = job.ticket;
  JobBuffers buffers;
  const JobBuffersInUse inUse(&buffers);
  runOrKeep(job);
  doneTicket_ = ticket;
  return ticket;
}

// Does the job, unless an earlier job of its target is kept. A job that fails, or that is not done
// for that reason, is kept with the target's failed jobs (true). Called under the mutex, which
// is let go while the job runs.
bool WriteBehind::runOrKeep(Job& job) {
  WriteTarget* target = job.target;
  if (target->failed_.empty()) {
    mutex_.unlock();
    const int err = run(job);
    if (err != 0) keepSourceBytes(job);
    mutex_.lock();
    if (err == 0) return false;
    target->failedErrno_ = err;
  } else {
    mutex_.unlock();
    keepSourceBytes(job);
    mutex_.lock();
  }
  target->failed_.push_back(std::move(job));
  return true;
}

// A copy that is kept for a retry takes its bytes from the source now, while the source is still
// open (its close waits for this job): the source may be closed before the retry comes.
void WriteBehind::keepSourceBytes(Job& job) {
  makeBytes(job);
  if (job.source == nullptr) return;
  job.bytes.resize(static_cast<size_t>(job.n));
  size_t got = 0;
  const int err = job.source->readNow(job.sourceOffset, job.bytes.data(), job.bytes.size(), &got);
  if (err != 0 || got != job.bytes.size()) job.sourceError = err != 0 ? err : sys::ioError();
  job.source = nullptr;
}

// A made write that is kept is made now and keeps its bytes, as a copied one does.
void WriteBehind::makeBytes(Job& job) {
  if (!job.make) return;
  job.bytes.resize(static_cast<size_t>(job.n));
  const char* bytes = job.make(job.bytes.data());
  if (bytes != job.bytes.data()) std::memcpy(job.bytes.data(), bytes, job.bytes.size());
  job.make = nullptr;
}

void WriteBehind::start() {
  thread_ = workers().startLongLived(WorkerKind::writer, [this] { work(); });
}

void WriteBehind::work() {
  JobBuffers buffers;  // freed here, before the thread ends
  const JobBuffersInUse inUse(&buffers);
  const MutexLock lock(mutex_);
  for (;;) {
    while (!(head_ < jobs_.size() || stopping_)) work_.wait(mutex_);
    if (head_ == jobs_.size()) return;
    Job job = std::move(jobs_[head_++]);
    // Done jobs are dropped once they are at least half of the queue, so each costs one move.
    if (head_ == jobs_.size() || (head_ >= kCompactAfter && head_ * 2 >= jobs_.size())) {
      jobs_.erase(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    const uint64_t ticket = job.ticket;
    const size_t queued = job.queuedBytes;
    if (!runOrKeep(job) && queued > 0 && job.bytes.capacity() > 0 && spare_.size() < kSpareBuffers &&
        spareBytes() + job.bytes.capacity() <= queueShare_ / 2) {
      spare_.push_back(std::move(job.bytes));
    }
    queuedBytes_ -= queued;
    doneTicket_ = ticket;
    done_.notifyAll();
  }
}

// The spare buffers count against the memory budget with the queue itself.
size_t WriteBehind::spareBytes() const {
  size_t bytes = 0;
  for (const std::vector<char>& b : spare_) bytes += b.capacity();
  return bytes;
}

std::vector<char> WriteBehind::takeSpare(size_t n) {
  std::vector<char> bytes;
  for (size_t k = spare_.size(); k-- > 0;) {
    if (spare_[k].size() >= n) {
      bytes = std::move(spare_[k]);
      spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(k));
      return bytes;
    }
  }
  if (!spare_.empty()) {
    bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  bytes.resize(n);
  return bytes;
}

void WriteBehind::waitAllLocked() {
  while (!(doneTicket_ + 1 == nextTicket_)) done_.wait(mutex_);
}

void WriteBehind::stop() {
  MutexLock lock(mutex_);
  if (stopped_) return;
  waitAllLocked();
  stopping_ = true;
  work_.notifyOne();
  lock.unlock();
  thread_.join();
  lock.lock();
  stopped_ = true;
  std::vector<Job>().swap(jobs_);
  std::vector<std::vector<char>>().swap(spare_);
}

}  // namespace av
