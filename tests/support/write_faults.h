// A file system for tests whose write call number `nth` from now (1 = the next one) fails with the
// system error `err` after taking `partial` bytes; the system copies nothing between files while
// it is armed, so copies pass through the counted writes. injectWriteFault(-1, 0) puts the
// system's own file system back.
#pragma once

#include <mutex>

#include "tablestore/io/file_system.h"

namespace av {

class FailingWrites : public FileSystem {
 public:
  void arm(int nth, int err, size_t partial) {
    std::lock_guard<std::mutex> lock(mutex_);
    remaining_ = nth;
    err_ = err;
    partial_ = partial;
  }

  int writeAt(sys::FileHandle file, uint64_t offset, const void* data, size_t n) override {
    size_t take = n;
    int err = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (remaining_ > 0 && --remaining_ == 0) {
        remaining_ = -1;
        take = partial_ < n ? partial_ : n;
        err = err_;
      }
    }
    const int written = FileSystem::writeAt(file, offset, data, take);
    return written != 0 ? written : err;
  }

  int copyRange(sys::FileHandle, uint64_t, sys::FileHandle, uint64_t, uint64_t, uint64_t* done) override {
    *done = 0;
    return 0;
  }

 private:
  std::mutex mutex_;
  int remaining_ = -1;
  int err_ = 0;
  size_t partial_ = 0;
};

inline void injectWriteFault(int nth, int err, size_t partial = 0) {
  static FailingWrites faults;
  if (nth < 0) {
    replaceFileSystem(nullptr);
    return;
  }
  replaceFileSystem(&faults);  // waits for the writes given so far: the count starts after them
  faults.arm(nth, err, partial);
}

}  // namespace av
