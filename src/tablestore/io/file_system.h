// The file calls of the table store, behind one interface: the system's own by default, and in
// tests one that fails a chosen call (an open, read, write, copy, cut, rename or erase), so that
// every failure path is tried in process, as any user, on every system. The writer thread calls it
// too, so an implementation must be safe to use from two threads.
#pragma once

#include <string>

#include "platform/files.h"

namespace av {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const std::string& path, sys::OpenMode mode, bool hold, sys::FileHandle* out) {
    return sys::openFile(path, mode, hold, out);
  }
  virtual int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) {
    return sys::readAt(file, offset, data, n, got);
  }
  virtual int writeAt(sys::FileHandle file, uint64_t offset, const void* data, size_t n) {
    return sys::writeAt(file, offset, data, n);
  }
  virtual int copyRange(sys::FileHandle from, uint64_t fromOffset, sys::FileHandle to, uint64_t toOffset,
                        uint64_t n, uint64_t* done) {
    return sys::copyRange(from, fromOffset, to, toOffset, n, done);
  }
  virtual int cut(sys::FileHandle file, uint64_t length) { return sys::cutFile(file, length); }
  virtual int rename(const std::string& from, const std::string& to) { return sys::renameFile(from, to); }
  virtual int erase(const std::string& path, sys::FileStamp* erased) {
    return sys::eraseUnheldFile(path, erased);
  }
};

// The file system in use.
FileSystem& fileSystem();
// Puts fs in place of the system's own (nullptr puts that back), after the writes given so far are
// done. For tests.
void replaceFileSystem(FileSystem* fs);

}  // namespace av
