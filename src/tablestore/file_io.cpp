#include "tablestore/file_io.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "tablestore/memory_budget.h"

namespace av {

namespace {

struct WriteFault {
  int remaining = -1;
  int err = 0;
  size_t partial = 0;
};

// The fault is counted by the writer thread and by sequential writes, so it is kept under a lock.
std::mutex& faultMutex() {
  static std::mutex m;
  return m;
}

WriteFault& fault() {
  static WriteFault f;
  return f;
}

// True when the injected fault fires on this write; *take is how many bytes still go through and
// *err the errno to report.
bool faultFires(size_t n, size_t* take, int* err) {
  std::lock_guard<std::mutex> lock(faultMutex());
  WriteFault& f = fault();
  if (f.remaining < 0) return false;
  if (--f.remaining > 0) return false;
  f.remaining = -1;
  *take = f.partial < n ? f.partial : n;
  *err = f.err;
  return true;
}

bool faultArmed() {
  std::lock_guard<std::mutex> lock(faultMutex());
  return fault().remaining >= 0;
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The files (device, inode) this process has created for recreate, each with its status-change
// time when this process last closed or renamed it. A file whose time differs was changed by someone
// else since, or is another file that got the inode number of a deleted one: it is not kept.
using FileId = std::pair<dev_t, ino_t>;
std::map<FileId, struct timespec>& ownFiles() {
  static std::map<FileId, struct timespec> files;
  return files;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Notes the file's present status-change time, when it is one of this process's own files.
void noteOwnFile(const struct stat& st) {
  auto it = ownFiles().find(FileId{st.st_dev, st.st_ino});
  if (it != ownFiles().end()) it->second = st.st_ctim;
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
      ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild);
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

  // The errno of the file's first failed write while failed writes are kept, else 0.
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
      lock.lock();
      if (err == 0) return false;
      file->failedErrno_ = err;
    }
    file->failed_.push_back(std::move(job));
    return true;
  }

  void start() {
    // The thread takes no signals: the console's handlers run on the program's own thread.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    thread_ = std::thread(&WriteBehind::work, this);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

void injectWriteFault(int nth, int err, size_t partial) {
  WriteBehind::instance().waitForAll();  // the count starts with the writes given from now on
  std::lock_guard<std::mutex> lock(faultMutex());
  fault().remaining = nth;
  fault().err = err;
  fault().partial = partial;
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
  if (fd_ >= 0) ::close(fd_);
}

bool OsFile::open(const std::string& path, bool writable, bool lock) {
  close();
  path_ = path;
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error_ = EISDIR;
    return false;
  }
  if (lock && !lockExclusive(fd)) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  fd_ = fd;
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
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st;
  if ((lock && !lockExclusive(fd)) || ::fstat(fd, &st) != 0) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  const FileId id{st.st_dev, st.st_ino};
  const auto own = ownFiles().find(id);
  const bool keep = keepOwn && own != ownFiles().end() && sameTime(own->second, st.st_ctim);
  if (!keep && ::ftruncate(fd, 0) != 0) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  if (keepOwn) ownFiles()[id] = st.st_ctim;  // the time is noted again at close
  fd_ = fd;
  error_ = 0;
  keptOld_ = keep;
  oldSize_ = keep ? static_cast<uint64_t>(st.st_size) : 0;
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
  if (fd_ < 0) return written;
  struct stat st;
  if (::fstat(fd_, &st) == 0) noteOwnFile(st);  // the program's own changes keep the file its own
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    if (written) error_ = errno;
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
  size_t done = 0;
  char* p = static_cast<char*>(data);
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return errno;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return 0;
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
  size_t take = n;
  int injected = 0;
  const bool fails = faultFires(n, &take, &injected);
  size_t done = 0;
  const char* p = static_cast<const char*>(data);
  while (done < take) {
    const ssize_t r = ::pwrite(fd_, p + done, take - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(r);
  }
  return fails ? injected : 0;
}

// Runs on the writer thread (or on a retry). The system copies between the two files where it can;
// otherwise, and while a write fault is armed for a test, the bytes go through a buffer.
int OsFile::copyNow(OsFile& source, uint64_t sourceOffset, uint64_t offset, uint64_t n) {
  uint64_t done = 0;
  if (!faultArmed()) {
    while (done < n) {
      loff_t in = static_cast<loff_t>(sourceOffset + done);
      loff_t out = static_cast<loff_t>(offset + done);
      const uint64_t left = n - done;
      const size_t chunk = left < (uint64_t{1} << 30) ? static_cast<size_t>(left) : size_t{1} << 30;
      const ssize_t r = ::copy_file_range(source.fd_, &in, fd_, &out, chunk, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<uint64_t>(r);
    }
  }
  std::vector<char> buffer;
  while (done < n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, kCompareChunk * 16));
    buffer.resize(want);
    size_t got = 0;
    const int err = source.readNow(sourceOffset + done, buffer.data(), want, &got);
    if (err != 0) return err;
    if (got == 0) return EIO;  // the source ended early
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
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    error_ = errno;
    return false;
  }
  oldSize_ = std::min(oldSize_, length);
  return true;
}

bool OsFile::truncateHere() { return truncate(pos_); }

int64_t OsFile::size() {
  waitForWrites();
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool eraseUnheldFile(const std::string& path, int* err) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = EISDIR;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  if (!lockExclusive(fd)) {
    *err = errno;
    ::close(fd);
    return false;
  }
  const bool ok = ::unlink(path.c_str()) == 0;
  if (ok) ownFiles().erase(FileId{st.st_dev, st.st_ino});
  if (!ok) *err = errno;
  ::close(fd);
  return ok;
}

bool renameFile(const std::string& from, const std::string& to, int* err) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (::stat(to.c_str(), &st) == 0) noteOwnFile(st);  // a rename changes the time too
  return true;
}

bool isOrdinaryFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (base < path.size() && path[base] == '.') return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string currentDirectoryPath() {
  std::string buf(4096, '\0');
  while (::getcwd(&buf[0], buf.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

bool FolderLock::acquire() {
  release();
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  if (!lockExclusive(fd)) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  error_ = 0;
  return true;
}

void FolderLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

CalendarDate today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return CalendarDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void releaseFreedMemory() { ::malloc_trim(0); }

uint64_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

}  // namespace av
