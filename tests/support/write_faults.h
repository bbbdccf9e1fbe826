// A file system for tests that fails chosen calls: the call number `nth` of one kind from now
// (1 = the next one) fails with the system error `err`, or every call of that kind does. A failing
// write takes `partial` bytes first. While writes are armed to fail the system copies nothing
// between files (until disarm), so copies pass through the counted writes; a reservation of space
// counts as a write.
//
// injectWriteFault(nth, err, partial, onward) arms the write of a file system kept for the process
// (writeFaults()); injectWriteFault(-1, 0) puts the system's own back. FilesFailing puts one in use for its scope.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tablestore/io/file_system.h"

namespace av {

enum class FileCall { Open, Close, Read, Write, Copy, Cut, Stat, StatPath, Rename, Erase, RemoveName, Exists, LockFolder };

class FailingFiles : public FileSystem {
 public:
  static constexpr int kEvery = 0;
  // nth = kEvery fails every call of that kind; `onward` fails every call from the nth on (a disk
  // that stays full).
  void arm(FileCall call, int nth, int err, size_t partial = 0, bool onward = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_[call] = Armed{nth, err, partial, onward};
    if (call == FileCall::Write) writesArmed_ = true;
  }
  void disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_.clear();
    writesArmed_ = false;
    failed_ = 0;
  }
  // The calls failed since the last disarm.
  int failedCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

  int open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out) override {
    if (const int err = fails(FileCall::Open)) return err;
    return FileSystem::open(path, mode, lock, out);
  }
  int close(sys::FileHandle file) override {
    const int err = fails(FileCall::Close);
    const int closed = FileSystem::close(file);  // a refused close still lets the handle go
    return err != 0 ? err : closed;
  }
  int readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) override {
    if (const int err = fails(FileCall::Read)) {
      *got = 0;
      return err;
    }
    return FileSystem::readAt(file, offset, data, n, got);
  }
  // A read served from a mapped view is a read like any other here.
  int readMapped(const sys::MappedView& view, uint64_t offset, void* data, size_t n) override {
    if (const int err = fails(FileCall::Read)) return err;
    return FileSystem::readMapped(view, offset, data, n);
  }
  int writeAt(sys::FileHandle file, uint64_t offset, const void* data, size_t n) override {
    size_t take = n;
    const int err = fails(FileCall::Write, &take);
    const int written = FileSystem::writeAt(file, offset, data, take);
    return written != 0 ? written : err;
  }
  int copyRange(sys::FileHandle from, uint64_t fromOffset, sys::FileHandle to, uint64_t toOffset, uint64_t n,
                uint64_t* done) override {
    *done = 0;
    if (const int err = fails(FileCall::Copy)) return err;
    if (writesArmed()) return 0;
    return FileSystem::copyRange(from, fromOffset, to, toOffset, n, done);
  }
  int cut(sys::FileHandle file, uint64_t length) override {
    if (const int err = fails(FileCall::Cut)) return err;
    return FileSystem::cut(file, length);
  }
  // A reservation of space is counted as a write: it is where a file of reserved length (the SPSS
  // matrix) finds the disk full.
  int reserve(sys::FileHandle file, uint64_t n) override {
    if (const int err = fails(FileCall::Write)) return err;
    return FileSystem::reserve(file, n);
  }
  int stat(sys::FileHandle file, sys::FileStamp* stamp) override {
    if (const int err = fails(FileCall::Stat)) return err;
    return FileSystem::stat(file, stamp);
  }
  int statPath(const std::string& path, sys::FileStamp* stamp) override {
    if (const int err = fails(FileCall::StatPath)) return err;
    return FileSystem::statPath(path, stamp);
  }
  int rename(const std::string& from, const std::string& to) override {
    if (const int err = fails(FileCall::Rename)) return err;
    return FileSystem::rename(from, to);
  }
  int erase(const std::string& path, sys::FileStamp* erased) override {
    if (const int err = fails(FileCall::Erase)) return err;
    return FileSystem::erase(path, erased);
  }
  int removeName(const std::string& path) override {
    if (const int err = fails(FileCall::RemoveName)) return err;
    return FileSystem::removeName(path);
  }
  bool exists(const std::string& path) override { return fails(FileCall::Exists) == 0 && FileSystem::exists(path); }
  int lockFolder(sys::FileHandle* out) override {
    if (const int err = fails(FileCall::LockFolder)) {
      *out = sys::kNoFile;
      return err;
    }
    return FileSystem::lockFolder(out);
  }

 private:
  struct Armed {
    int nth;
    int err;
    size_t partial;
    bool onward;
  };
  // The error for this call, or 0; *take becomes the bytes a failing write takes.
  int fails(FileCall call, size_t* take = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = armed_.find(call);
    if (it == armed_.end()) return 0;
    const Armed a = it->second;
    if (a.nth != kEvery) {
      if (--it->second.nth > 0) return 0;
      if (a.onward)
        it->second.nth = kEvery;
      else
        armed_.erase(it);
    }
    if (take != nullptr && a.partial < *take) *take = a.partial;
    ++failed_;
    return a.err;
  }
  bool writesArmed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writesArmed_;
  }
  std::mutex mutex_;
  std::map<FileCall, Armed> armed_;
  bool writesArmed_ = false;
  int failed_ = 0;  // since the last disarm: copies go through the writes
};

// A failing file system in use while the guard lives; the system's own is back after it.
class FilesFailing {
 public:
  FilesFailing() : inUse_(files_) {}
  FilesFailing(const FilesFailing&) = delete;
  FilesFailing& operator=(const FilesFailing&) = delete;
  FailingFiles* operator->() { return &files_; }

 private:
  FailingFiles files_;
  ScopedFileSystem inUse_;
};

inline FailingFiles& writeFaults() {
  static FailingFiles faults;
  return faults;
}

inline void injectWriteFault(int nth, int err, size_t partial = 0, bool onward = false) {
  FailingFiles& faults = writeFaults();
  if (nth < 0) {
    replaceFileSystem(nullptr);
    faults.disarm();
    return;
  }
  replaceFileSystem(&faults);  // waits for the writes given so far: the count starts after them
  faults.disarm();
  faults.arm(FileCall::Write, nth, err, partial, onward);
}

}  // namespace av
