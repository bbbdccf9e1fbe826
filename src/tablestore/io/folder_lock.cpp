/*
 * Holds at most one folder handle, with kNoFile meaning none, so release may be repeated and
 * acquire drops an earlier lock first.
 */
#include "tablestore/io/folder_lock.h"

#include "tablestore/io/file_system.h"

namespace av {

bool FolderLock::acquire() {
  release();
  sys::FileHandle folder = sys::kNoFile;
  error_ = fileSystem().lockFolder(&folder);
  if (error_ != 0) return false;
  folder_ = folder;
  return true;
}

void FolderLock::release() {
  if (folder_ == sys::kNoFile) return;
  fileSystem().releaseFolder(folder_);
  folder_ = sys::kNoFile;
}

}  // namespace av
