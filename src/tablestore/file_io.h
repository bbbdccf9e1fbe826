// The platform file layer: the only code that makes system calls for files. A file opened or
// created with `lock` holds an exclusive lock on its own open file description, so another process,
// or another open of the same file in this process, is refused with EWOULDBLOCK (the program's 32).
// Every failing call leaves its errno in error(); callers map it with osErrorCode (error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace av {

class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;

  // Opens an existing file, read-only or for reading and writing; false on failure.
  bool open(const std::string& path, bool writable, bool lock);
  // Creates the file or, when it exists, opens it, takes the lock and cuts it to length 0.
  bool create(const std::string& path, bool lock);
  // As create, but a file that this process created before and that is still there keeps its bytes:
  // writeAt then passes over bytes equal to those already in the file, so a table or index written
  // again with the same content is read rather than written. The caller writes the whole new
  // content, without gaps, and then sets the file's length (keptOldBytes tells it to).
  bool recreate(const std::string& path, bool lock);
  bool keptOldBytes() const { return keptOld_; }
  bool close();  // false when the system reports a failure; the file is closed in any case
  bool isOpen() const { return fd_ >= 0; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  void setPath(const std::string& path) { path_ = path; }  // after the file was renamed

  // Reads up to n bytes at offset; *got is the count read (less at the end of the file).
  bool readAt(uint64_t offset, void* data, size_t n, size_t* got);
  // Writes n bytes at offset; *written is the count the system took before a failure.
  bool writeAt(uint64_t offset, const void* data, size_t n, size_t* written = nullptr);
  // Sequential forms at the file's own position.
  int64_t read(void* data, size_t n);  // -1 on failure
  bool write(const void* data, size_t n, size_t* written = nullptr);
  // Copies up to n bytes from source's position to this file's position inside the kernel; both
  // positions move on by the count returned. Fewer than n when the system cannot copy between the
  // two files, when a write fault is injected, or on a failure: the caller goes on with read and
  // write, which report any error as usual.
  uint64_t copyFrom(OsFile& source, uint64_t n);
  bool truncate(uint64_t length);       // sets the length (the position stays)
  bool truncateHere();                  // sets the length to the current position
  int64_t size();                       // -1 on failure

 private:
  bool openForWriting(const std::string& path, bool lock, bool keepOwn);
  bool sameAsFile(uint64_t offset, const char* data, size_t n);
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  bool keptOld_ = false;   // opened by recreate over a file of this process
  uint64_t oldSize_ = 0;   // bytes of the kept file that writes are compared with
  int differing_ = 0;      // writes in a row that differed from the kept bytes
};

// Deletes the file when it is an existing file that nobody holds locked; false otherwise, with errno.
bool eraseUnheldFile(const std::string& path, int* err);
bool renameFile(const std::string& from, const std::string& to, int* err);
// True when an ordinary (not hidden) file of that name exists.
bool isOrdinaryFile(const std::string& path);
// The current directory as the system gives it ("/" for the root).
std::string currentDirectoryPath();

// An exclusive lock on the current directory, held until release or destruction, so that two runs
// of the program never work in one folder at the same time. acquire() is false, with errno in
// error(), when another process holds the folder.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool acquire();
  void release();
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

struct CalendarDate {
  int year;   // e.g. 2024
  int month;  // 1 to 12
  int day;    // 1 to 31
};
CalendarDate today();

// Test support: makes the write call number `nth` from now (1 = the next one) fail with errno `err`
// after taking `partial` bytes. A negative nth switches the fault off.
void injectWriteFault(int nth, int err, size_t partial = 0);

}  // namespace av
