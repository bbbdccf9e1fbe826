#include "tablestore/io/file_io.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "tablestore/io/file_system.h"
#include "tablestore/memory_budget.h"

namespace av {

namespace {

FileSystem& systemFiles() {
  static FileSystem files;
  return files;
}

std::atomic<FileSystem*>& filesInUse() {
  static std::atomic<FileSystem*> files{&systemFiles()};
  return files;
}

// The files (device, file number) this process has created for recreate, each with its stamp when
// this process last closed or renamed it. A file whose time differs was changed by someone else
// since, or is another file that got the number of a deleted one: it is not kept.
using FileId = std::pair<uint64_t, uint64_t>;
FileId idOf(const sys::FileStamp& stamp) { return FileId{stamp.device, stamp.file}; }

std::map<FileId, sys::FileStamp>& ownFiles() {
  static std::map<FileId, sys::FileStamp> files;
  return files;
}

// Notes the file's present status-change time, when it is one of this process's own files.
void noteOwnFile(const sys::FileStamp& stamp) {
  auto it = ownFiles().find(idOf(stamp));
  if (it != ownFiles().end()) it->second = stamp;
}

constexpr int kDifferingWritesBeforeGivingUp = 64;
constexpr size_t kCompareChunk = 1 << 16;

}  // namespace

// A write or copy given to the writer thread.
struct QueuedWrite {
  OsFile* file;
  OsFile* source;  // a copy from this file, or nullptr for a write of bytes
  uint64_t offset;
  uint64_t sourceOffset;
  std::vector<char> bytes;
  uint64_t n;
  uint64_t ticket;
  int sourceError = 0;  // a kept copy whose source could not be read: every retry fails with it
};

// The writer thread behind OsFile's writes. It does every file's writes and copies in the order
// they were given, from buffers it keeps for reuse, and bounds the bytes waiting at any time, so
// the program computes while the system copies its bytes into the files. A write that fails is
// kept with every later one of the same file, unwritten, until the file's owner retries or drops
// them. At exit the thread finishes its work and ends; writes given after that are done at once.
class WriteBehind {
 public:
  using Job = QueuedWrite;

  // Kept in static storage without a destructor: files closed by other exit-time destructors may
  // still come here.
  static WriteBehind& instance() {
    alignas(WriteBehind) static unsigned char storage[sizeof(WriteBehind)];
    static WriteBehind* self = [] {
      sys::atFork(&beforeFork, &afterForkInParent, &afterForkInChild);
      std::atexit(&finishAtExit);
      return new (storage) WriteBehind();
    }();
    current_ = self;
    return *self;
  }

  // Queues a copy of the bytes; the ticket tells waitFor when they are written. 0, and nothing
  // queued, while an earlier write of the file has failed.
  uint64_t submitWrite(OsFile* file, uint64_t offset, const void* data, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!file->failed_.empty()) return 0;
    if (stopped_) return runNow(lock, Job{file, nullptr, offset, 0, copyOf(data, n), n, 0});
    if (!thread_.joinable()) start();
    done_.wait(lock, [&] { return queuedBytes_ == 0 || queuedBytes_ + n <= writeQueueShare(); });
    queuedBytes_ += n;
    std::vector<char> bytes = takeSpare(n);
    lock.unlock();
    std::memcpy(bytes.data(), data, n);
    lock.lock();
    return queue(Job{file, nullptr, offset, 0, std::move(bytes), n, 0});
  }

  // Queues a copy of n bytes of source at sourceOffset to file at offset; 0 as submitWrite.
  uint64_t submitCopy(OsFile* file, uint64_t offset, OsFile* source, uint64_t sourceOffset, uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!file->failed_.empty()) return 0;
    if (stopped_) return runNow(lock, Job{file, source, offset, sourceOffset, {}, n, 0});
    if (!thread_.joinable()) start();
    return queue(Job{file, source, offset, sourceOffset, {}, n, 0});
  }

  void waitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    waitAllLocked(lock);
  }

  void waitFor(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return doneTicket_ >= ticket; });
  }

  // The system error of the file's first failed write while failed writes are kept, else 0.
  int failure(OsFile* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    return file->failed_.empty() ? 0 : file->failedErrno_;
  }

  // The kept writes, taken over by the caller; the file has none then.
  std::vector<Job> takeFailed(OsFile* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Job> jobs;
    jobs.swap(file->failed_);
    file->failedErrno_ = 0;
    return jobs;
  }

  void keepFailed(OsFile* file, std::vector<Job> jobs, int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    file->failed_ = std::move(jobs);
    file->failedErrno_ = err;
  }

  static int run(Job& job) {
    if (job.sourceError != 0) return job.sourceError;
    return job.source ? job.file->copyNow(*job.source, job.sourceOffset, job.offset, job.n)
                      : job.file->writeNow(job.offset, job.bytes.data(), static_cast<size_t>(job.n));
  }

 private:
  static constexpr size_t kSpareBuffers = 48;
  static constexpr size_t kCompactAfter = 256;  // done jobs dropped from the front of the queue

  static std::vector<char> copyOf(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    return std::vector<char>(p, p + n);
  }

  uint64_t queue(Job job) {
    job.ticket = nextTicket_++;
    const uint64_t ticket = job.ticket;
    jobs_.push_back(std::move(job));
    work_.notify_one();
    return ticket;
  }

  // After exit has ended the thread: the job is done here and now.
  uint64_t runNow(std::unique_lock<std::mutex>& lock, Job job) {
    job.ticket = nextTicket_++;
    const uint64_t ticket = job.ticket;
    runOrKeep(lock, job);
    doneTicket_ = ticket;
    return ticket;
  }

  // Does the job, unless an earlier write of its file failed. A job that fails, or that is not done
  // for that reason, is kept with the file's failed writes (true). Called with the lock held, which
  // is let go while the job runs.
  bool runOrKeep(std::unique_lock<std::mutex>& lock, Job& job) {
    OsFile* file = job.file;
    if (file->failed_.empty()) {
      lock.unlock();
      const int err = run(job);
      if (err != 0) keepSourceBytes(job);
      lock.lock();
      if (err == 0) return false;
      file->failedErrno_ = err;
    } else {
      lock.unlock();
      keepSourceBytes(job);
      lock.lock();
    }
    file->failed_.push_back(std::move(job));
    return true;
  }

  // A copy that is kept for a retry takes its bytes from the source now, while the source is still
  // open (its close waits for this job): the source may be closed before the retry comes.
  static void keepSourceBytes(Job& job) {
    if (job.source == nullptr) return;
    job.bytes.resize(static_cast<size_t>(job.n));
    size_t got = 0;
    const int err = job.source->readNow(job.sourceOffset, job.bytes.data(), job.bytes.size(), &got);
    if (err != 0 || got != job.bytes.size()) job.sourceError = err != 0 ? err : sys::ioError();
    job.source = nullptr;
  }

  void start() {
    // The thread takes no signals: the console's handlers run on the program's own thread.
    sys::SignalsBlocked blocked;
    thread_ = std::thread(&WriteBehind::work, this);
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return head_ < jobs_.size() || stopping_; });
      if (head_ == jobs_.size()) return;
      Job job = std::move(jobs_[head_++]);
      // Done jobs are dropped once they are at least half of the queue, so each costs one move.
      if (head_ == jobs_.size() || (head_ >= kCompactAfter && head_ * 2 >= jobs_.size())) {
        jobs_.erase(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
      }
      const uint64_t ticket = job.ticket;
      const size_t queued = job.source ? 0 : static_cast<size_t>(job.n);
      if (!runOrKeep(lock, job) && queued > 0 && spare_.size() < kSpareBuffers &&
          spareBytes() + job.bytes.capacity() <= writeQueueShare() / 2) {
        spare_.push_back(std::move(job.bytes));
      }
      queuedBytes_ -= queued;
      doneTicket_ = ticket;
      done_.notify_all();
    }
  }

  // The spare buffers count against the memory budget with the queue itself.
  size_t spareBytes() const {
    size_t bytes = 0;
    for (const std::vector<char>& b : spare_) bytes += b.capacity();
    return bytes;
  }

  std::vector<char> takeSpare(size_t n) {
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

  void waitAllLocked(std::unique_lock<std::mutex>& lock) {
    done_.wait(lock, [&] { return doneTicket_ + 1 == nextTicket_; });
  }

  static void finishAtExit() {
    WriteBehind& w = *current_;
    std::unique_lock<std::mutex> lock(w.mutex_);
    w.waitAllLocked(lock);
    w.stopping_ = true;
    w.work_.notify_one();
    lock.unlock();
    if (w.thread_.joinable()) w.thread_.join();
    lock.lock();
    w.stopped_ = true;
    std::vector<Job>().swap(w.jobs_);
    std::vector<std::vector<char>>().swap(w.spare_);
  }

  // A fork happens with nothing queued and the lock held. The child has no writer thread, so its
  // state is made anew (the locked mutex and the parent's thread handle are left behind).
  static void beforeFork() {
    std::unique_lock<std::mutex> lock(current_->mutex_);
    current_->waitAllLocked(lock);
    lock.release();
  }
  static void afterForkInParent() { current_->mutex_.unlock(); }
  static void afterForkInChild() {
    const bool stopped = current_->stopped_;
    const uint64_t next = current_->nextTicket_;
    new (current_) WriteBehind();  // over the old state, whose thread handle names no thread here
    current_->stopped_ = stopped;
    current_->nextTicket_ = next;
    current_->doneTicket_ = next - 1;
  }

  static WriteBehind* current_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::thread thread_;
  std::vector<Job> jobs_;  // jobs_[head_] onwards are waiting
  size_t head_ = 0;
  std::vector<std::vector<char>> spare_;
  size_t queuedBytes_ = 0;
  uint64_t nextTicket_ = 1;
  uint64_t doneTicket_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
};

WriteBehind* WriteBehind::current_ = nullptr;

FileSystem& fileSystem() { return *filesInUse().load(std::memory_order_acquire); }

void replaceFileSystem(FileSystem* fs) {
  WriteBehind::instance().waitForAll();
  filesInUse().store(fs != nullptr ? fs : &systemFiles(), std::memory_order_release);
}

void OsFile::waitForWrites() {
  if (lastWrite_ == 0) return;
  WriteBehind::instance().waitFor(lastWrite_);
  lastWrite_ = 0;
}

void OsFile::waitForCopiesOut() {
  if (lastCopyOut_ == 0) return;
  WriteBehind::instance().waitFor(lastCopyOut_);
  lastCopyOut_ = 0;
}

bool OsFile::flushWrites() {
  waitForWrites();
  const int err = WriteBehind::instance().failure(this);
  if (err == 0) return true;
  error_ = err;
  return false;
}

bool OsFile::retryFailedWrites() {
  waitForWrites();
  WriteBehind& behind = WriteBehind::instance();
  std::vector<WriteBehind::Job> jobs = behind.takeFailed(this);
  for (size_t k = 0; k < jobs.size(); ++k) {
    const int err = WriteBehind::run(jobs[k]);
    if (err != 0) {
      jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(k));
      behind.keepFailed(this, std::move(jobs), err);
      error_ = err;
      return false;
    }
  }
  return true;
}

void OsFile::dropFailedWrites() {
  waitForWrites();
  WriteBehind::instance().takeFailed(this);
}

OsFile::OsFile() = default;

OsFile::~OsFile() {
  waitForWrites();
  waitForCopiesOut();
  if (file_ != sys::kNoFile) sys::closeFile(file_);
}

bool OsFile::open(const std::string& path, bool writable, bool lock) {
  close();
  path_ = path;
  sys::FileHandle file = sys::kNoFile;
  const int err = fileSystem().open(path, writable ? sys::OpenMode::ReadWrite : sys::OpenMode::Read, lock, &file);
  if (err != 0) {
    error_ = err;
    return false;
  }
  file_ = file;
  error_ = 0;
  pos_ = 0;
  return true;
}

bool OsFile::create(const std::string& path, bool lock) { return openForWriting(path, lock, false); }

bool OsFile::recreate(const std::string& path, bool lock) { return openForWriting(path, lock, true); }

// Opens or creates the file and takes the lock; then cuts it to length 0, unless keepOwn is set and
// the file is one this process created (so its bytes can be compared with what is written again).
bool OsFile::openForWriting(const std::string& path, bool lock, bool keepOwn) {
  close();
  path_ = path;
  sys::FileHandle file = sys::kNoFile;
  int err = fileSystem().open(path, sys::OpenMode::CreateOrOpen, lock, &file);
  if (err != 0) {
    error_ = err;
    return false;
  }
  sys::FileStamp stamp;
  err = sys::fileStamp(file, &stamp);
  const auto own = err == 0 ? ownFiles().find(idOf(stamp)) : ownFiles().end();
  const bool keep = keepOwn && own != ownFiles().end() && own->second.sameTime(stamp);
  if (err == 0 && !keep) err = fileSystem().cut(file, 0);
  if (err != 0) {
    error_ = err;
    sys::closeFile(file);
    return false;
  }
  if (keepOwn) ownFiles()[idOf(stamp)] = stamp;  // the time is noted again at close
  file_ = file;
  error_ = 0;
  keptOld_ = keep;
  oldSize_ = keep ? stamp.size : 0;
  differing_ = 0;
  pos_ = 0;
  return true;
}

// Runs on the writer thread.
bool OsFile::sameAsFile(uint64_t offset, const char* data, size_t n) {
  thread_local std::vector<char> chunk(kCompareChunk);
  for (size_t done = 0; done < n;) {
    const size_t want = std::min(kCompareChunk, n - done);
    size_t got = 0;
    if (readNow(offset + done, chunk.data(), want, &got) != 0 || got != want) return false;
    if (std::memcmp(chunk.data(), data + done, want) != 0) return false;
    done += want;
  }
  return true;
}

bool OsFile::close() {
  const bool written = flushWrites();
  if (!written) dropFailedWrites();
  waitForCopiesOut();
  keptOld_ = false;
  oldSize_ = 0;
  if (file_ == sys::kNoFile) return written;
  sys::FileStamp stamp;
  if (sys::fileStamp(file_, &stamp) == 0) noteOwnFile(stamp);  // the program's own changes keep the file its own
  const int err = sys::closeFile(file_);
  file_ = sys::kNoFile;
  if (err != 0) {
    if (written) error_ = err;
    return false;
  }
  return written;
}

bool OsFile::readAt(uint64_t offset, void* data, size_t n, size_t* got) {
  waitForWrites();
  const int err = readNow(offset, data, n, got);
  if (err != 0) error_ = err;
  return err == 0;
}

int OsFile::readNow(uint64_t offset, void* data, size_t n, size_t* got) {
  return fileSystem().readAt(file_, offset, data, n, got);
}

bool OsFile::writeAt(uint64_t offset, const void* data, size_t n) {
  WriteBehind& behind = WriteBehind::instance();
  const uint64_t ticket = n > 0 ? behind.submitWrite(this, offset, data, n) : 0;
  if (ticket != 0) {
    lastWrite_ = ticket;
    return true;
  }
  const int err = behind.failure(this);  // nothing was queued: an earlier write failed, or n is 0
  if (err == 0) return true;
  error_ = err;
  return false;
}

// Runs on the writer thread (or on a retry). Bytes equal to those of a kept file are passed over.
int OsFile::writeNow(uint64_t offset, const void* data, size_t n) {
  if (oldSize_ > offset && differing_ < kDifferingWritesBeforeGivingUp) {
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(n, oldSize_ - offset));
    if (sameAsFile(offset, static_cast<const char*>(data), kept)) {
      differing_ = 0;
      if (kept == n) return 0;
      return writeNow(offset + kept, static_cast<const char*>(data) + kept, n - kept);
    }
    ++differing_;
  }
  return fileSystem().writeAt(file_, offset, data, n);
}

// Runs on the writer thread (or on a retry). The system copies between the two files where it can;
// the rest goes through a buffer.
int OsFile::copyNow(OsFile& source, uint64_t sourceOffset, uint64_t offset, uint64_t n) {
  uint64_t done = 0;
  const int err = fileSystem().copyRange(source.file_, sourceOffset, file_, offset, n, &done);
  if (err != 0) return err;
  std::vector<char> buffer;
  while (done < n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, kCompareChunk * 16));
    buffer.resize(want);
    size_t got = 0;
    const int rerr = source.readNow(sourceOffset + done, buffer.data(), want, &got);
    if (rerr != 0) return rerr;
    if (got == 0) return sys::ioError();  // the source ended early
    const int werr = writeNow(offset + done, buffer.data(), got);
    if (werr != 0) return werr;
    done += got;
  }
  return 0;
}

uint64_t OsFile::copyFrom(OsFile& source, uint64_t n) {
  source.waitForWrites();
  if (n == 0) return 0;
  const uint64_t ticket = WriteBehind::instance().submitCopy(this, pos_, &source, source.pos_, n);
  if (ticket == 0) return 0;
  lastWrite_ = ticket;
  source.lastCopyOut_ = ticket;
  pos_ += n;
  source.pos_ += n;
  return n;
}

int64_t OsFile::read(void* data, size_t n) {
  waitForWrites();
  size_t got = 0;
  const int err = readNow(pos_, data, n, &got);
  pos_ += got;
  if (err != 0 && got == 0) {
    error_ = err;
    return -1;
  }
  return static_cast<int64_t>(got);
}

bool OsFile::write(const void* data, size_t n) {
  if (oldSize_ != 0) {
    waitForWrites();
    oldSize_ = 0;  // sequential writes are never compared
  }
  if (!writeAt(pos_, data, n)) return false;
  pos_ += n;
  return true;
}

bool OsFile::truncate(uint64_t length) {
  if (!flushWrites()) return false;
  const int err = fileSystem().cut(file_, length);
  if (err != 0) {
    error_ = err;
    return false;
  }
  oldSize_ = std::min(oldSize_, length);
  return true;
}

bool OsFile::truncateHere() { return truncate(pos_); }

int64_t OsFile::size() {
  waitForWrites();
  sys::FileStamp stamp;
  const int err = sys::fileStamp(file_, &stamp);
  if (err != 0) {
    error_ = err;
    return -1;
  }
  return static_cast<int64_t>(stamp.size);
}

bool eraseUnheldFile(const std::string& path, int* err) {
  sys::FileStamp erased;
  *err = fileSystem().erase(path, &erased);
  if (*err != 0) return false;
  ownFiles().erase(idOf(erased));
  return true;
}

bool renameFile(const std::string& from, const std::string& to, int* err) {
  *err = fileSystem().rename(from, to);
  if (*err != 0) return false;
  sys::FileStamp stamp;
  if (sys::pathStamp(to, &stamp) == 0) noteOwnFile(stamp);  // a rename changes the time too
  return true;
}

bool isOrdinaryFile(const std::string& path) { return sys::isOrdinaryFile(path); }

std::string currentDirectoryPath() { return sys::currentDirectory(); }

bool FolderLock::acquire() {
  release();
  sys::FileHandle folder = sys::kNoFile;
  error_ = sys::holdCurrentFolder(&folder);
  if (error_ != 0) return false;
  folder_ = folder;
  return true;
}

void FolderLock::release() {
  sys::releaseFolder(folder_);
  folder_ = sys::kNoFile;
}

CalendarDate today() {
  const sys::LocalDate d = sys::localDate();
  return CalendarDate{d.year, d.month, d.day};
}

void releaseFreedMemory() { sys::releaseFreedMemory(); }

uint64_t physicalMemoryBytes() { return sys::physicalMemoryBytes(); }

}  // namespace av
