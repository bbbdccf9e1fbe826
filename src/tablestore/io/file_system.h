// Every call the table store makes on files and folders, behind one interface: the system's own
// (over platform/files.h) by default, and in tests one that fails a chosen call, so that every
// failure path is tried in process, as any user, on every system. Each call returns 0 or the
// system's error number, as the platform's calls do. The writer thread calls it too, so an
// implementation must be safe to use from two threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace av {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out);
  virtual int close(sys::FileHandle file);
  virtual int duplicate(sys::FileHandle file, sys::FileHandle* out);
  virtual int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got);
  virtual int writeAt(sys::FileHandle file, uint64_t offset, const void* data, size_t n);
  // *done may be less than n (0 where the system has no such call): the caller copies the rest.
  virtual int copyRange(sys::FileHandle from, uint64_t fromOffset, sys::FileHandle to, uint64_t toOffset, uint64_t n,
                        uint64_t* done);
  virtual int cut(sys::FileHandle file, uint64_t length);
  // The length n with the space allocated (sys::reserveFile); sys::notSupportedError() where the
  // system cannot.
  virtual int reserve(sys::FileHandle file, uint64_t n);
  // A read-only view of the whole file (sys::mapForReading), through which small reads are served;
  // an error here makes the reader use readAt. readMapped copies n bytes of the view from offset
  // (within it) and is counted as a read: a file system that fails reads fails it too.
  virtual int mapForReading(sys::FileHandle file, sys::MappedView* view);
  virtual void unmap(sys::MappedView* view);
  virtual int readMapped(const sys::MappedView& view, uint64_t offset, void* data, size_t n);
  virtual int stat(sys::FileHandle file, sys::FileStamp* stamp);
  virtual int statPath(const std::string& path, sys::FileStamp* stamp);
  virtual int rename(const std::string& from, const std::string& to);
  virtual int erase(const std::string& path, sys::FileStamp* erased);
  // Removes the name of a file this process has open (sys::removeOpenFileName).
  virtual int removeName(const std::string& path);
  // 0 also when the folder is there already.
  virtual int makeFolder(const std::string& path);
  // True when an ordinary (not hidden) file of that name exists.
  virtual bool exists(const std::string& path);
  // Empty when the system does not give it.
  virtual std::string currentDirectory();
  // False when new files cannot be made in the current directory.
  virtual bool folderWritable();
  // -1 when the system cannot tell.
  virtual int64_t freeSpace(const std::string& folder);
  virtual int lockFolder(sys::FileHandle* out);
  virtual void releaseFolder(sys::FileHandle folder);
};

// The file system in use.
FileSystem& fileSystem();
// Puts fs in place of the system's own (nullptr puts that back), after the writes given so far are
// done. For tests.
void replaceFileSystem(FileSystem* fs);

// fs in use while the guard lives; the system's own after it.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs) { replaceFileSystem(&fs); }
  ~ScopedFileSystem() { replaceFileSystem(nullptr); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

}  // namespace av
