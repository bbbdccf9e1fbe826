// The file calls on Windows (Win32). A locked file is opened with a share mode that lets others read
// but not write it, and carries an exclusive lock on one byte far past any real data, so that a
// second lock of it, here or in another process, is refused with 33 (the program's 32) just as
// flock refuses it on POSIX, while plain opens for reading still succeed. Another program that
// opened a file without sharing makes our open fail with 32.
#include "platform/files.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/windows/wide.h"

namespace av::sys {

namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the locked byte, never part of a file's data
constexpr DWORD kChunk = 1u << 30;

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

int lastError() {
  const DWORD err = ::GetLastError();
  return err != 0 ? static_cast<int>(err) : ERROR_GEN_FAILURE;
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

int takeLock(HANDLE h) {
  OVERLAPPED o{};
  o.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) return 0;
  return lastError();
}

std::int64_t fileTimeValue(LARGE_INTEGER t) { return t.QuadPart; }

int stampOf(HANDLE h, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return lastError();
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return lastError();
  stamp->device = info.dwVolumeSerialNumber;
  stamp->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // The change time counts in 100 ns steps; the last write is taken too, since some file
  // systems keep no change time.
  stamp->changeSeconds = fileTimeValue(basic.ChangeTime);
  stamp->changeNanos = fileTimeValue(basic.LastWriteTime);
  stamp->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return 0;
}

HANDLE openShared(const std::string& path, DWORD access) {
  return ::CreateFileW(widePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int openFile(const std::string& path, OpenMode mode, bool lock, FileHandle* out) {
  *out = kNoFile;
  const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD share =
      lock ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD disposition = mode == OpenMode::CreateOrOpen ? OPEN_ALWAYS : OPEN_EXISTING;
  const std::wstring wide = widePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return isDirectoryError();
  HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  if (lock) {
    const int err = takeLock(h);
    if (err != 0) {
      ::CloseHandle(h);
      return err;
    }
  }
  *out = reinterpret_cast<FileHandle>(h);
  return 0;
}

int closeFile(FileHandle file) { return ::CloseHandle(handleOf(file)) ? 0 : lastError(); }

// The handle refers to the same file object, whose share mode and lock are the first handle's.
int duplicateFile(FileHandle file, FileHandle* out) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handleOf(file), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return lastError();
  *out = reinterpret_cast<FileHandle>(copy);
  return 0;
}

int readAt(FileHandle file, std::uint64_t offset, void* data, std::size_t n, std::size_t* got) {
  std::size_t done = 0;
  char* p = static_cast<char*>(data);
  while (done < n) {
    OVERLAPPED o = at(offset + done);
    const DWORD want = n - done < kChunk ? static_cast<DWORD>(n - done) : kChunk;
    DWORD r = 0;
    if (!::ReadFile(handleOf(file), p + done, want, &r, &o)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      *got = done;
      return static_cast<int>(err);
    }
    if (r == 0) break;
    done += r;
  }
  *got = done;
  return 0;
}

int writeAt(FileHandle file, std::uint64_t offset, const void* data, std::size_t n) {
  std::size_t done = 0;
  const char* p = static_cast<const char*>(data);
  while (done < n) {
    OVERLAPPED o = at(offset + done);
    const DWORD want = n - done < kChunk ? static_cast<DWORD>(n - done) : kChunk;
    DWORD w = 0;
    if (!::WriteFile(handleOf(file), p + done, want, &w, &o)) return lastError();
    if (w == 0) return ERROR_WRITE_FAULT;
    done += w;
  }
  return 0;
}

int copyRange(FileHandle, std::uint64_t, FileHandle, std::uint64_t, std::uint64_t, std::uint64_t* done) {
  *done = 0;  // no copy call between open files: the caller copies through a buffer
  return 0;
}

int cutFile(FileHandle file, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

int fileStamp(FileHandle file, FileStamp* stamp) { return stampOf(handleOf(file), stamp); }

int pathStamp(const std::string& path, FileStamp* stamp) {
  HANDLE h = openShared(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  const int err = stampOf(h, stamp);
  ::CloseHandle(h);
  return err;
}

int eraseUnlockedFile(const std::string& path, FileStamp* erased) {
  const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return isDirectoryError();
  HANDLE h = openShared(path, GENERIC_READ | DELETE);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  int err = stampOf(h, erased);
  if (err == 0) err = takeLock(h);
  if (err == 0) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) err = lastError();
  }
  ::CloseHandle(h);
  return err;
}

// A name of an open file stays taken until the last handle closes (delete pending), so no new file
// could be made under it.
int removeOpenFileName(const std::string&) { return notSupportedError(); }

int renameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : lastError();
}

int modificationTime(const std::string& path, std::int64_t* nanos) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) return lastError();
  // FILETIME counts 100 ns steps from 1601; from 1970 on, as nanoseconds, it fits 64 bits.
  constexpr std::int64_t kStepsTo1970 = 116444736000000000;
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  *nanos = (static_cast<std::int64_t>(steps) - kStepsTo1970) * 100;
  return 0;
}

int makeFolder(const std::string& path) {
  if (::CreateDirectoryW(widePath(path).c_str(), nullptr)) return 0;
  const DWORD err = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
  if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return 0;
  }
  return static_cast<int>(err);
}

bool isOrdinaryFile(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (base < path.size() && path[base] == '.') return false;
  const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows tells a folder's rights only by trying: a hidden file of this process's own, deleted
// when it is closed.
bool currentFolderWritable() {
  const std::wstring name = L"arcvane-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return e != ERROR_ACCESS_DENIED && e != ERROR_WRITE_PROTECT;
  }
  ::CloseHandle(h);
  return true;
}

std::string currentDirectory() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring wide(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, &wide[0]);
  if (got == 0 || got >= n) return std::string();
  wide.resize(got);
  return narrowPath(wide);
}

std::int64_t freeDiskBytes(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(widePath(folder).c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(available.QuadPart);
}

// The folder is opened for adding files and shared for reading only: a second run's same open is
// refused with 32, while the files inside stay free to everyone.
int lockCurrentFolder(FileHandle* out) {
  *out = kNoFile;
  HANDLE h = ::CreateFileW(L".", FILE_LIST_DIRECTORY | FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  *out = reinterpret_cast<FileHandle>(h);
  return 0;
}

void releaseFolder(FileHandle folder) {
  if (folder != kNoFile) ::CloseHandle(handleOf(folder));
}

int isDirectoryError() { return ERROR_DIRECTORY; }
int ioError() { return ERROR_READ_FAULT; }
// The end of the file: on NTFS the clusters of a file that is not sparse are taken at once, and a
// disk without the space refuses here. A system that has no such call writes the bytes instead.
int reserveFile(FileHandle file, std::uint64_t n) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(n);
  if (::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)) return 0;
  const int err = lastError();
  switch (err) {
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return notSupportedError();
    default:
      return err;
  }
}

int mapForReading(FileHandle file, MappedView* view) {
  *view = MappedView{};
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(file), &size)) return lastError();
  if (size.QuadPart <= 0) return 0;
  if (static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX / 2) return ERROR_NOT_ENOUGH_MEMORY;
  HANDLE mapping = ::CreateFileMappingW(handleOf(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return lastError();
  const auto n = static_cast<std::size_t>(size.QuadPart);
  void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, n);
  if (p == nullptr) {
    const int err = lastError();
    ::CloseHandle(mapping);
    return err;
  }
  view->data = static_cast<char*>(p);
  view->size = n;
  view->mapping = reinterpret_cast<std::intptr_t>(mapping);
  return 0;
}

// An in-page error here (a failed read of the disk) still ends the process: mingw has no structured
// exception blocks to turn it into a failed copy.
int copyFromView(const MappedView& view, std::uint64_t offset, void* data, std::size_t n) {
  std::memcpy(data, view.data + offset, n);
  return 0;
}

// VirtualUnlock of pages never locked into memory takes them out of the working set (and reports that they
// were not locked); the system keeps them in its cache.
void dropResidentPages(const MappedView& view) {
  if (view.data != nullptr) ::VirtualUnlock(view.data, view.size);
}

void unmapView(MappedView* view) {
  if (view->data != nullptr) ::UnmapViewOfFile(view->data);
  if (view->mapping != 0) ::CloseHandle(reinterpret_cast<HANDLE>(view->mapping));
  *view = MappedView{};
}

int diskFullError() { return ERROR_DISK_FULL; }
int notSupportedError() { return ERROR_NOT_SUPPORTED; }
int accessDeniedError() { return ERROR_ACCESS_DENIED; }

int programErrorCode(int e) {
  switch (e) {
    case 0:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return 2;
    case ERROR_ACCESS_DENIED:
      return 5;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return 32;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 112;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:  // a folder to be made, where a file of that name is
      return 80;
    default:
      return 1000 + e;
  }
}

}  // namespace av::sys
