// The system's file calls, the one place that knows the operating system. Every call returns 0 or
// the system's own error number (errno on POSIX, the Win32 error code on Windows), taken at the
// failing call; programErrorCode turns such a number into the program's numbering. One
// implementation per system lives under platform/posix and platform/windows.
//
// A file opened with `lock` is this process's alone: another open of it with `lock`, in this or
// another process, is refused with the system's "in use" number (the program's 32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace av::sys {

// An open file: a descriptor on POSIX, a HANDLE on Windows; kNoFile when none.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

enum class OpenMode {
  Read,          // an existing file, read only
  ReadWrite,     // an existing file
  CreateOrOpen,  // created when missing, kept as it is otherwise
};

// Who a file is and when its status last changed: a file that keeps its identity and its time was
// changed by nobody else. Equal only for the same file in the same state.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::int64_t changeSeconds = 0;
  std::int64_t changeNanos = 0;
  std::uint64_t size = 0;
  bool sameFile(const FileStamp& o) const { return device == o.device && file == o.file; }
  bool sameTime(const FileStamp& o) const { return changeSeconds == o.changeSeconds && changeNanos == o.changeNanos; }
};

// Opens path; a folder is refused (isDirectoryError). `lock` takes the exclusive lock.
int openFile(const std::string& path, OpenMode mode, bool lock, FileHandle* out);
int closeFile(FileHandle file);
// A second handle of an open file, with its access and its lock: the lock lasts until both are
// closed. For another thread of the process that works on a file one of its threads has locked.
int duplicateFile(FileHandle file, FileHandle* out);
// Reads up to n bytes at offset; *got is the count read, less than n only at the end of the file.
int readAt(FileHandle file, std::uint64_t offset, void* data, std::size_t n, std::size_t* got);
// Writes all n bytes at offset.
int writeAt(FileHandle file, std::uint64_t offset, const void* data, std::size_t n);
// Lets the system copy up to n bytes between two files; *done is the count copied, which may be 0
// where the system has no such call (the caller copies the rest through a buffer).
int copyRange(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset, std::uint64_t n,
              std::uint64_t* done);
int cutFile(FileHandle file, std::uint64_t length);  // sets the length
// Sets the length of a file to n bytes with their disk space allocated, so that no write into them
// can fail for lack of space: 0, the system error (disk full), or notSupportedError() where the
// system cannot allocate without writing the bytes.
int reserveFile(FileHandle file, std::uint64_t n);

// A view of bytes of a file in memory.
struct MappedView {
  char* data = nullptr;
  std::size_t size = 0;
  std::intptr_t mapping = 0;  // the system's mapping object, where it has one
};
// Maps the whole file, at its length now, for reading only: what the file's writes put in later
// shows through the view, within that length. A view of size 0 for an empty file. 0 or the system
// error (the caller reads by calls instead).
int mapForReading(FileHandle file, MappedView* view);
// Copies n bytes of the view from offset. 0, or an I/O error where the system could not give the
// pages (a failed read of the disk, or a file cut short by another program), which on POSIX ends
// the copy instead of the process; on Windows such a fault still ends the process.
int copyFromView(const MappedView& view, std::uint64_t offset, void* data, std::size_t n);
void unmapView(MappedView* view);
// Lets the system take back the memory the view's pages hold; the bytes stay in the file and show
// again on the next access.
void dropResidentPages(const MappedView& view);
int fileStamp(FileHandle file, FileStamp* stamp);  // identity, change time and size
int pathStamp(const std::string& path, FileStamp* stamp);
// Deletes an ordinary file that nobody has locked; *erased is its stamp just before.
int eraseUnlockedFile(const std::string& path, FileStamp* erased);
// Removes the name of a file that this process has open (the open stays valid), so that a new
// file can be made under it. notSupportedError() where the system keeps the name while the file is
// open (Windows): the caller cuts the open file instead.
int removeOpenFileName(const std::string& path);
// Renames, replacing an existing file of the new name.
int renameFile(const std::string& from, const std::string& to);
// Makes a folder; 0 also when a folder of that name is there already.
int makeFolder(const std::string& path);
// When the file's content was last written, in nanoseconds since 1970 (UTC).
int modificationTime(const std::string& path, std::int64_t* nanos);
// True when an ordinary (not hidden) file of that name exists.
bool isOrdinaryFile(const std::string& path);
// The current directory as the system writes it ("/home/u/wos"; "C:\data\wos" on Windows); empty
// when the system does not give it.
std::string currentDirectory();
// Whether new files can be made in the current directory: false when the system refuses them (no
// permission, a read-only disk).
bool currentFolderWritable();
// The bytes an ordinary user may still write on the disk that holds a folder; -1 when the system
// cannot tell.
std::int64_t freeDiskBytes(const std::string& folder);

// The exclusive lock on the current directory of a run; kNoFile in *out on failure.
int lockCurrentFolder(FileHandle* out);
void releaseFolder(FileHandle folder);

// The system's numbers of a few failures, for callers and tests that make them.
int isDirectoryError();
int ioError();
int diskFullError();
int notSupportedError();
int accessDeniedError();

// The program's number for a system error: 0 none, 2 not found, 5 access denied, 32 in use,
// 80 exists, 112 disk full; any other keeps its own number plus 1000.
int programErrorCode(int systemError);

}  // namespace av::sys
