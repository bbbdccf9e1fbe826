// The file calls on POSIX systems (Linux and macOS). The lock is flock on the open file
// description. Linux copies between files with copy_file_range; elsewhere, and in the portable
// build that exercises the path other systems take, copyRange copies nothing and the caller
// copies through a buffer.
#include "platform/files.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
#define ARCVANE_COPY_FILE_RANGE 1
#endif

namespace av::sys {

namespace {

int fdOf(FileHandle file) { return static_cast<int>(file); }

int takeLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

// A page of a view that the system cannot give raises SIGBUS in the thread that touched it. While a
// thread copies from a view, the handler jumps back into that copy, which then fails; any other
// SIGBUS is handled as before the handler was installed (the fault repeats under that action).
// volatile, so that the stores around the copy are neither dropped nor moved across it.
thread_local sigjmp_buf* volatile t_viewCopy = nullptr;
struct sigaction g_busBefore;
std::once_flag g_busHandler;

void onBusFault(int sig, siginfo_t*, void*) {
  if (t_viewCopy != nullptr) siglongjmp(*t_viewCopy, 1);
  ::sigaction(sig, &g_busBefore, nullptr);
}

void installBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusFault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;  // the jump out leaves SIGBUS unblocked
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_busBefore);
}

void stampOf(const struct stat& st, FileStamp* stamp) {
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->file = static_cast<std::uint64_t>(st.st_ino);
#if defined(__APPLE__)
  stamp->changeSeconds = st.st_ctimespec.tv_sec;
  stamp->changeNanos = st.st_ctimespec.tv_nsec;
#else
  stamp->changeSeconds = st.st_ctim.tv_sec;
  stamp->changeNanos = st.st_ctim.tv_nsec;
#endif
  stamp->size = static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

int openFile(const std::string& path, OpenMode mode, bool lock, FileHandle* out) {
  *out = kNoFile;
  int flags = O_CLOEXEC;
  if (mode == OpenMode::Read) flags |= O_RDONLY;
  if (mode == OpenMode::ReadWrite) flags |= O_RDWR;
  if (mode == OpenMode::CreateOrOpen) flags |= O_RDWR | O_CREAT;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return errno;
  struct stat st;
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0 && lock) err = takeLock(fd);
  if (err != 0) {
    ::close(fd);
    return err;
  }
  *out = fd;
  return 0;
}

int closeFile(FileHandle file) { return ::close(fdOf(file)) == 0 ? 0 : errno; }

// The descriptor shares the open file description, and with it the flock.
int duplicateFile(FileHandle file, FileHandle* out) {
  const int fd = ::fcntl(fdOf(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  *out = static_cast<FileHandle>(fd);
  return 0;
}

int readAt(FileHandle file, std::uint64_t offset, void* data, std::size_t n, std::size_t* got) {
  std::size_t done = 0;
  char* p = static_cast<char*>(data);
  while (done < n) {
    const ssize_t r = ::pread(fdOf(file), p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return errno;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  *got = done;
  return 0;
}

int writeAt(FileHandle file, std::uint64_t offset, const void* data, std::size_t n) {
  std::size_t done = 0;
  const char* p = static_cast<const char*>(data);
  while (done < n) {
    const ssize_t r = ::pwrite(fdOf(file), p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

int copyRange(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset, std::uint64_t n,
              std::uint64_t* done) {
  *done = 0;
#if ARCVANE_COPY_FILE_RANGE
  while (*done < n) {
    loff_t in = static_cast<loff_t>(fromOffset + *done);
    loff_t out = static_cast<loff_t>(toOffset + *done);
    const std::uint64_t left = n - *done;
    const size_t chunk = left < (std::uint64_t{1} << 30) ? static_cast<size_t>(left) : size_t{1} << 30;
    const ssize_t r = ::copy_file_range(fdOf(from), &in, fdOf(to), &out, chunk, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    *done += static_cast<std::uint64_t>(r);
  }
#else
  (void)from;
  (void)fromOffset;
  (void)to;
  (void)toOffset;
  (void)n;
#endif
  return 0;
}

int cutFile(FileHandle file, std::uint64_t length) {
  return ::ftruncate(fdOf(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// Linux allocates the space by fallocate, which refuses where the file system cannot (rather than
// writing zeros, as posix_fallocate then does). Other systems write the bytes in order instead.
int reserveFile(FileHandle file, std::uint64_t n) {
#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
  if (n == 0) return 0;
  for (;;) {
    if (::fallocate(fdOf(file), 0, 0, static_cast<off_t>(n)) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ? notSupportedError() : errno;
  }
#else
  (void)file;
  (void)n;
  return notSupportedError();
#endif
}

int mapForReading(FileHandle file, MappedView* view) {
  *view = MappedView{};
  struct stat st {};
  if (::fstat(fdOf(file), &st) != 0) return errno;
  if (st.st_size <= 0) return 0;
  if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX / 2) return EFBIG;
  const auto n = static_cast<std::size_t>(st.st_size);
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, fdOf(file), 0);
  if (p == MAP_FAILED) return errno;
  view->data = static_cast<char*>(p);
  view->size = n;
  return 0;
}

int copyFromView(const MappedView& view, std::uint64_t offset, void* data, std::size_t n) {
  std::call_once(g_busHandler, installBusHandler);
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_viewCopy = nullptr;
    return EIO;
  }
  t_viewCopy = &jump;
  std::memcpy(data, view.data + offset, n);
  t_viewCopy = nullptr;
  return 0;
}

// Clean pages of a shared view are only dropped from this process's tables: the system keeps them
// in its cache.
void dropResidentPages(const MappedView& view) {
  if (view.data != nullptr) ::madvise(view.data, view.size, MADV_DONTNEED);
}

void unmapView(MappedView* view) {
  if (view->data != nullptr) ::munmap(view->data, view->size);
  *view = MappedView{};
}

int fileStamp(FileHandle file, FileStamp* stamp) {
  struct stat st;
  if (::fstat(fdOf(file), &st) != 0) return errno;
  stampOf(st, stamp);
  return 0;
}

int pathStamp(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  stampOf(st, stamp);
  return 0;
}

int eraseUnlockedFile(const std::string& path, FileStamp* erased) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EISDIR;
  stampOf(st, erased);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = takeLock(fd);
  if (err == 0 && ::unlink(path.c_str()) != 0) err = errno;
  ::close(fd);
  return err;
}

int removeOpenFileName(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int modificationTime(const std::string& path, std::int64_t* nanos) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
#if defined(__APPLE__)
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  *nanos = static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
  return 0;
}

int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

bool isOrdinaryFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (base < path.size() && path[base] == '.') return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool currentFolderWritable() { return ::access(".", W_OK) == 0; }

std::string currentDirectory() {
  std::string buf(4096, '\0');
  while (::getcwd(&buf[0], buf.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::int64_t freeDiskBytes(const std::string& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) return -1;
  return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

int lockCurrentFolder(FileHandle* out) {
  *out = kNoFile;
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = takeLock(fd);
  if (err != 0) {
    ::close(fd);
    return err;
  }
  *out = fd;
  return 0;
}

void releaseFolder(FileHandle folder) {
  if (folder != kNoFile) ::close(fdOf(folder));
}

int isDirectoryError() { return EISDIR; }
int ioError() { return EIO; }
int diskFullError() { return ENOSPC; }
int notSupportedError() { return ENOTSUP; }
int accessDeniedError() { return EACCES; }

int programErrorCode(int e) {
  switch (e) {
    case 0:
      return 0;
    case ENOENT:
    case ENOTDIR:
      return 2;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return 32;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return 112;
    case EEXIST:  // a folder to be made, where a file of that name is
      return 80;
    default:
      return 1000 + e;
  }
}

}  // namespace av::sys
