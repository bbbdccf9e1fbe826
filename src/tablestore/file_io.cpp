#include "tablestore/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

namespace av {

namespace {

struct WriteFault {
  int remaining = -1;
  int err = 0;
  size_t partial = 0;
};

WriteFault& fault() {
  static WriteFault f;
  return f;
}

// True when the injected fault fires on this write; *take is how many bytes still go through.
bool faultFires(size_t n, size_t* take) {
  WriteFault& f = fault();
  if (f.remaining < 0) return false;
  if (--f.remaining > 0) return false;
  f.remaining = -1;
  *take = f.partial < n ? f.partial : n;
  return true;
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The files (device, inode) this process has created, for recreate.
std::set<std::pair<dev_t, ino_t>>& createdFiles() {
  static std::set<std::pair<dev_t, ino_t>> files;
  return files;
}

constexpr int kDifferingWritesBeforeGivingUp = 64;
constexpr size_t kCompareChunk = 1 << 16;

}  // namespace

void injectWriteFault(int nth, int err, size_t partial) {
  fault().remaining = nth;
  fault().err = err;
  fault().partial = partial;
}

OsFile::~OsFile() {
  if (fd_ >= 0) ::close(fd_);
}

OsFile::OsFile(OsFile&& other) noexcept
    : fd_(other.fd_), error_(other.error_), path_(std::move(other.path_)), keptOld_(other.keptOld_),
      oldSize_(other.oldSize_), differing_(other.differing_) {
  other.fd_ = -1;
  other.keptOld_ = false;
  other.oldSize_ = 0;
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    path_ = std::move(other.path_);
    keptOld_ = other.keptOld_;
    oldSize_ = other.oldSize_;
    differing_ = other.differing_;
    other.fd_ = -1;
    other.keptOld_ = false;
    other.oldSize_ = 0;
  }
  return *this;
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
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  const bool keep = keepOwn && createdFiles().count(id) > 0;
  if (!keep && ::ftruncate(fd, 0) != 0) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  if (keepOwn) createdFiles().insert(id);
  fd_ = fd;
  error_ = 0;
  keptOld_ = keep;
  oldSize_ = keep ? static_cast<uint64_t>(st.st_size) : 0;
  differing_ = 0;
  return true;
}

bool OsFile::sameAsFile(uint64_t offset, const char* data, size_t n) {
  static std::vector<char> chunk(kCompareChunk);
  for (size_t done = 0; done < n;) {
    const size_t want = std::min(kCompareChunk, n - done);
    size_t got = 0;
    if (!readAt(offset + done, chunk.data(), want, &got) || got != want) return false;
    if (std::memcmp(chunk.data(), data + done, want) != 0) return false;
    done += want;
  }
  return true;
}

bool OsFile::close() {
  keptOld_ = false;
  oldSize_ = 0;
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool OsFile::readAt(uint64_t offset, void* data, size_t n, size_t* got) {
  size_t done = 0;
  char* p = static_cast<char*>(data);
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      *got = done;
      return false;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return true;
}

bool OsFile::writeAt(uint64_t offset, const void* data, size_t n, size_t* written) {
  if (oldSize_ > offset && differing_ < kDifferingWritesBeforeGivingUp) {
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(n, oldSize_ - offset));
    if (sameAsFile(offset, static_cast<const char*>(data), kept)) {
      differing_ = 0;
      if (kept == n) {
        if (written) *written = n;
        return true;
      }
      // Only the part past the kept bytes is written; *written counts the whole.
      size_t tail = 0;
      const bool ok = writeAt(offset + kept, static_cast<const char*>(data) + kept, n - kept, &tail);
      if (written) *written = kept + tail;
      return ok;
    }
    ++differing_;
  }
  size_t take = n;
  const bool fails = faultFires(n, &take);
  size_t done = 0;
  const char* p = static_cast<const char*>(data);
  while (done < take) {
    const ssize_t r = ::pwrite(fd_, p + done, take - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      if (written) *written = done;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  if (written) *written = done;
  if (fails) error_ = fault().err;
  return !fails;
}

uint64_t OsFile::copyFrom(OsFile& source, uint64_t n) {
  if (fault().remaining >= 0) return 0;  // injected faults count ordinary writes
  uint64_t done = 0;
  while (done < n) {
    const uint64_t left = n - done;
    const size_t chunk = left < (uint64_t{1} << 30) ? static_cast<size_t>(left) : size_t{1} << 30;
    const ssize_t r = ::copy_file_range(source.fd_, nullptr, fd_, nullptr, chunk, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<uint64_t>(r);
  }
  return done;
}

int64_t OsFile::read(void* data, size_t n) {
  while (true) {
    const ssize_t r = ::read(fd_, data, n);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

bool OsFile::write(const void* data, size_t n, size_t* written) {
  oldSize_ = 0;  // sequential writes are never compared
  size_t take = n;
  const bool fails = faultFires(n, &take);
  size_t done = 0;
  const char* p = static_cast<const char*>(data);
  while (done < take) {
    const ssize_t r = ::write(fd_, p + done, take - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      if (written) *written = done;
      return false;
    }
    if (r == 0) {
      error_ = EIO;
      if (written) *written = done;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  if (written) *written = done;
  if (fails) error_ = fault().err;
  return !fails;
}

bool OsFile::truncate(uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    error_ = errno;
    return false;
  }
  oldSize_ = std::min(oldSize_, length);
  return true;
}

bool OsFile::truncateHere() {
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) {
    error_ = errno;
    return false;
  }
  return truncate(static_cast<uint64_t>(pos));
}

int64_t OsFile::size() {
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
  if (!ok) *err = errno;
  ::close(fd);
  return ok;
}

bool renameFile(const std::string& from, const std::string& to, int* err) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    *err = errno;
    return false;
  }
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

}  // namespace av
