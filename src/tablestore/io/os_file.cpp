#include "tablestore/io/os_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tablestore/io/file_system.h"
#include "tablestore/io/own_files.h"
#include "tablestore/process.h"

namespace av {

namespace {

constexpr int kDifferingWritesBeforeGivingUp = 64;
constexpr size_t kCompareChunk = 1 << 16;

}  // namespace

void OsFile::shareLocksAcrossThreads(bool on) { process().fileLocks.sharing.store(on); }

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
  const int err = WriteBehind::instance().retryFailed(this);
  if (err == 0) return true;
  error_ = err;
  return false;
}

void OsFile::dropFailedWrites() {
  waitForWrites();
  WriteBehind::instance().dropFailed(this);
}

OsFile::OsFile() = default;

OsFile::~OsFile() {
  waitForWrites();
  waitForCopiesOut();
  map_.release();
  if (file_ == sys::kNoFile) return;
  if (lockedAs_.empty())
    fileSystem().close(file_);
  else
    process().fileLocks.releaseAndClose(lockedAs_, file_);
}

bool OsFile::open(const std::string& path, bool writable, bool lock) {
  close();
  path_ = path;
  sys::FileHandle file = sys::kNoFile;
  bool took = false;
  const int err = process().fileLocks.open(path, lock, true, &took, &file, [&] {
    return fileSystem().open(path, writable ? sys::OpenMode::ReadWrite : sys::OpenMode::Read, lock, &file);
  });
  if (err != 0) {
    error_ = err;
    return false;
  }
  if (took) lockedAs_ = path;
  file_ = file;
  error_ = 0;
  pos_ = 0;
  return true;
}

bool OsFile::create(const std::string& path, bool lock) { return openForWriting(path, lock, false); }

bool OsFile::recreate(const std::string& path, bool lock) { return openForWriting(path, lock, true); }

namespace {

// Opens or creates the file with the lock and leaves it empty, unless keepOwn is set and the file is
// one this process created (so its bytes can be compared with what is written again). An existing
// file with bytes is replaced by a new one under its name rather than cut to length 0: a file
// system such as ext4 writes a file that was cut to 0 and written again out to the disk at its
// close, which a new file spares. The old one is kept open until then, so that a file another
// program has locked, or one that may not be written, fails as before; where the name cannot be freed
// (a folder that allows no removal, or a system that keeps the names of open files) it is cut.
int openEmpty(const std::string& path, bool lock, bool keepOwn, sys::FileHandle* out, sys::FileStamp* stamp,
              bool* kept) {
  FileSystem& fs = fileSystem();
  sys::FileHandle file = sys::kNoFile;
  int err = fs.open(path, sys::OpenMode::CreateOrOpen, lock, &file);
  if (err != 0) return err;
  err = fs.stat(file, stamp);
  *kept = err == 0 && keepOwn && isUnchangedOwnFile(*stamp);
  if (err == 0 && !*kept && stamp->size > 0) {
    ReadMap::releaseAll();  // no view of this file, through another open, reaches past the cut
    if (fs.removeName(path) == 0) {
      sys::FileHandle fresh = sys::kNoFile;
      err = fs.open(path, sys::OpenMode::CreateOrOpen, lock, &fresh);
      fs.close(file);  // the old file's bytes go with its last handle
      file = fresh;
      if (err == 0) err = fs.stat(file, stamp);
    }
    // Cut where the name stayed, or where another program made a file of that name in between.
    if (err == 0 && stamp->size > 0) {
      err = fs.cut(file, 0);
      stamp->size = 0;
    }
  }
  if (err != 0) {
    if (file != sys::kNoFile) fs.close(file);
    return err;
  }
  *out = file;
  return 0;
}

}  // namespace

bool OsFile::openForWriting(const std::string& path, bool lock, bool keepOwn) {
  close();
  path_ = path;
  sys::FileHandle file = sys::kNoFile;
  sys::FileStamp stamp;
  bool keep = false;
  bool took = false;
  // Under the file locks' mutex: the lock noted is that of the file the name leads to at the end.
  const int err = process().fileLocks.open(path, lock, false, &took, &file,
                                             [&] { return openEmpty(path, lock, keepOwn, &file, &stamp, &keep); });
  if (err != 0) {
    error_ = err;
    return false;
  }
  if (keepOwn) addOwnFile(stamp);  // the time is noted again at close
  if (took) lockedAs_ = path;
  file_ = file;
  error_ = 0;
  keptOld_ = keep;
  oldSize_ = keep ? stamp.size : 0;
  differing_ = 0;
  pos_ = 0;
  return true;
}

// Runs on the writer thread, or on the thread that does a job at once; both lend their jobs' buffer.
bool OsFile::sameAsFile(uint64_t offset, const char* data, size_t n) {
  JobBuffers* own = JobBuffers::current();
  std::vector<char> local;
  std::vector<char>& chunk = own != nullptr ? own->compare : local;
  if (chunk.size() < kCompareChunk) chunk.resize(kCompareChunk);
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
  if (fileSystem().stat(file_, &stamp) == 0) noteOwnFile(stamp);  // the program's own changes keep the file its own
  map_.release();
  const int err = lockedAs_.empty() ? fileSystem().close(file_) : process().fileLocks.releaseAndClose(lockedAs_, file_);
  file_ = sys::kNoFile;
  lockedAs_.clear();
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
  int err = 0;
  if (n < ReadMap::kLargeRead && map_.read(file_, offset, data, n, got, &err)) return err;
  return fileSystem().readAt(file_, offset, data, n, got);
}

bool OsFile::writeAt(uint64_t offset, const void* data, size_t n) {
  return queued(n > 0 ? WriteBehind::instance().submitWrite(this, offset, data, n) : 0);
}

bool OsFile::queued(uint64_t ticket) {
  if (ticket != 0) {
    lastWrite_ = ticket;
    return true;
  }
  const int err = WriteBehind::instance().failure(this);  // nothing was queued: an earlier write failed, or n is 0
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
int OsFile::copyNow(WriteTarget& from, uint64_t sourceOffset, uint64_t offset, uint64_t n) {
  OsFile& source = static_cast<OsFile&>(from);  // copies are made between files only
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

void OsFile::stopComparing() {
  if (oldSize_ == 0) return;
  waitForWrites();
  oldSize_ = 0;  // sequential writes are never compared
}

bool OsFile::write(const void* data, size_t n) {
  stopComparing();
  if (!writeAt(pos_, data, n)) return false;
  pos_ += n;
  return true;
}

bool OsFile::writeMade(size_t n, std::function<const char*(char*)> make, size_t makerBytes) {
  stopComparing();
  if (n == 0) return true;
  const uint64_t ticket = WriteBehind::instance().submitMade(this, pos_, n, std::move(make), makerBytes);
  if (!queued(ticket)) return false;
  if (ticket != 0) pos_ += n;
  return true;
}

bool OsFile::reserve(uint64_t n) {
  if (!flushWrites()) return false;
  ReadMap::releaseAll();
  const int err = fileSystem().reserve(file_, n);
  if (err != 0) {
    error_ = err;
    return false;
  }
  return true;
}

bool OsFile::truncate(uint64_t length) {
  if (!flushWrites()) return false;
  // A copy from this file reads it as it was when the copy was given; and no view, of this open or
  // any other of the file, may reach past the new length.
  waitForCopiesOut();
  ReadMap::releaseAll();
  const int err = fileSystem().cut(file_, length);
  if (err != 0) {
    error_ = err;
    return false;
  }
  oldSize_ = std::min(oldSize_, length);
  return true;
}

bool OsFile::truncateHere() { return truncate(pos_); }

bool OsFile::truncateAfterWritten() {
  waitForWrites();
  uint64_t firstKept = 0;
  const bool kept = WriteBehind::instance().dropFailedFrom(this, &firstKept);
  return truncate(kept ? std::min(firstKept, pos_) : pos_);
}

bool OsFile::dropFailedWritesFrom(uint64_t from, uint64_t beyond, uint64_t* offset) {
  waitForWrites();
  return WriteBehind::instance().dropFailedFrom(this, offset, from, beyond);
}

bool OsFile::cutToWholeLines(uint64_t end, uint64_t* length) {
  uint64_t firstKept = UINT64_MAX;
  dropFailedWritesFrom(0, 0, &firstKept);
  const int64_t now = size();
  if (now < 0) return false;
  end = std::min({end, firstKept, static_cast<uint64_t>(now)});
  std::vector<char> chunk(kCompareChunk);
  uint64_t cut = 0;
  for (uint64_t to = end; to > 0 && cut == 0;) {
    const uint64_t from = to > chunk.size() ? to - chunk.size() : 0;
    size_t got = 0;
    if (!readAt(from, chunk.data(), static_cast<size_t>(to - from), &got)) return false;
    for (size_t k = got; k > 0; --k) {
      if (chunk[k - 1] == '\n') {
        cut = from + k;
        break;
      }
    }
    to = from;
  }
  *length = cut;
  return truncate(cut);
}

int64_t OsFile::size() {
  waitForWrites();
  sys::FileStamp stamp;
  const int err = fileSystem().stat(file_, &stamp);
  if (err != 0) {
    error_ = err;
    return -1;
  }
  return static_cast<int64_t>(stamp.size);
}

}  // namespace av
