// A file of the table store, over the file system in use (file_system.h). A file opened or created with
// `lock` is locked for this open alone, so another process, or another open of the same file in this
// process, is refused as in use (the program's 32). Every failing call leaves the system's error
// number, taken at the failing call, in error(); callers map it with osErrorCode (error.h).
//
// writeAt hands its bytes to the writer thread (write_behind.h) and returns at once, so that the
// program goes on while the system copies them into the file. Any other call on a file first waits
// until the file's own writes are done; a cut or a close also waits for the copies that read from
// it. A write that failed there is reported by the file's next writeAt, truncate, flushWrites or
// close.
//
// Reads of fewer than 64 KB are served from a read-only view of the file (read_map.h), so that walks
// and jumps that read a record at a time cost no system call each; larger reads stay calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tablestore/io/read_map.h"
#include "tablestore/io/write_behind.h"

namespace av {

class OsFile : private WriteTarget {
 public:
  OsFile();
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  // Not movable either: queued writes point at the file.

  // Opens an existing file, read-only or for reading and writing; false on failure.
  bool open(const std::string& path, bool writable, bool lock);
  // While on, an open with the lock of a file that an open on another thread of this process has locked
  // becomes a second handle of that open, with its lock, instead of being refused, so that passes
  // side by side can read the same tables; a second open on the same thread is refused as before.
  static void shareLocksAcrossThreads(bool on);
  // Creates the file or, when it exists, opens it, takes the lock and cuts it to length 0.
  bool create(const std::string& path, bool lock);
  // As create, but a file that this process created before and that is still there keeps its bytes:
  // writeAt then passes over bytes equal to those already in the file, so a table or index written
  // again with the same content is read rather than written. The caller writes the whole new
  // content, without gaps, and then sets the file's length (keptOldBytes tells it to).
  bool recreate(const std::string& path, bool lock);
  bool keptOldBytes() const { return keptOld_; }
  bool close();  // false when the system or an earlier write reports a failure; closed in any case
  bool isOpen() const { return file_ != sys::kNoFile; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  void setPath(const std::string& path) { path_ = path; }  // after the file was renamed

  // Reads up to n bytes at offset; *got is the count read (less at the end of the file).
  bool readAt(uint64_t offset, void* data, size_t n, size_t* got);
  // Writes n bytes at offset (through the writer thread); false, with the error, while an earlier
  // write of this file has failed, and then these bytes are not written either.
  bool writeAt(uint64_t offset, const void* data, size_t n);
  // Waits for this file's writes; false with the error when one of them failed. The failed write
  // and the later ones of the file are kept until retryFailedWrites does them again (false, with
  // the error, when one fails again) or dropFailedWrites gives them up; close gives them up.
  bool flushWrites();
  bool retryFailedWrites();
  void dropFailedWrites();
  // Sequential forms at the file's own position; write goes through the writer thread as writeAt.
  int64_t read(void* data, size_t n);  // -1 on failure
  bool write(const void* data, size_t n);
  // The same with n bytes that make(p) gives on the writer thread (write_behind.h); `makerBytes` is what
  // make holds until then.
  bool writeMade(size_t n, std::function<const char*(char*)> make, size_t makerBytes);
  // Copies n bytes from source's position to this file's position (through the writer thread, by
  // the system where it can); both positions move on by the count returned, n, or 0 while an
  // earlier write of this file has failed. The source stays open until this file's writes are done.
  uint64_t copyFrom(OsFile& source, uint64_t n);
  bool truncate(uint64_t length);  // sets the length (the position stays)
  // Sets the length to n with the disk space allocated (the position stays); false with the error,
  // sys::notSupportedError() where the system cannot allocate without writing.
  bool reserve(uint64_t n);
  bool truncateHere();  // sets the length to the current position
  // Gives up the writes kept after a failure and cuts the file where the first of them began (at the
  // current position where none was kept).
  bool truncateAfterWritten();
  // Gives up the writes kept after a failure: true, where any were kept, with the offset where the
  // first of them that starts at or past `from` and reaches past `beyond` began (UINT64_MAX when
  // none does; WriteBehind::dropFailedFrom).
  bool dropFailedWritesFrom(uint64_t from, uint64_t beyond, uint64_t* offset);
  // Gives up the kept writes and cuts the file after its last line feed before the first of them
  // (before `end` where that comes first), or to 0 without one, so that a text file left part-way
  // holds whole lines only; *length is its length then.
  bool cutToWholeLines(uint64_t end, uint64_t* length);
  uint64_t position() const { return pos_; }
  int64_t size();  // -1 on failure

 private:
  bool openForWriting(const std::string& path, bool lock, bool keepOwn);
  void waitForWrites();
  // Before a sequential write: the writes so far done, and no later write compared with kept bytes.
  void stopComparing();
  // What a submit's ticket says: true when the write was queued (or there was nothing to write and
  // no earlier write failed); false with the error of an earlier failed write.
  bool queued(uint64_t ticket);
  void waitForCopiesOut();
  // The writer thread's calls (and the reads of this thread).
  int readNow(uint64_t offset, void* data, size_t n, size_t* got) override;
  int writeNow(uint64_t offset, const void* data, size_t n) override;
  int copyNow(WriteTarget& source, uint64_t sourceOffset, uint64_t offset, uint64_t n) override;
  bool sameAsFile(uint64_t offset, const char* data, size_t n);
  sys::FileHandle file_ = sys::kNoFile;
  int error_ = 0;
  std::string path_;
  std::string lockedAs_;      // the name under which this open locks the file, if it does
  bool keptOld_ = false;      // opened by recreate over a file of this process
  uint64_t oldSize_ = 0;      // bytes of the kept file that writes are compared with
  int differing_ = 0;         // writes in a row that differed from the kept bytes
  uint64_t pos_ = 0;          // the position of read, write and copyFrom
  uint64_t lastWrite_ = 0;    // the writer thread's number of this file's latest write
  uint64_t lastCopyOut_ = 0;  // that of the latest copy from this file (waited for by close)
  ReadMap map_;               // serves the small reads
};

}  // namespace av
