// An exclusive lock on the current directory, kept until release or destruction, so that two runs
// of the program never work in one folder at the same time.
#pragma once

#include "platform/files.h"

namespace av {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False, with the system error in error(), when another process has the folder locked.
  bool acquire();
  void release();
  int error() const { return error_; }

 private:
  sys::FileHandle folder_ = sys::kNoFile;
  int error_ = 0;
};

}  // namespace av
