// The files this process's opens have locked, by name, with the thread and the handle of the open
// that owns each lock. Any thread opens and closes files: the table is guarded by its mutex.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "platform/files.h"
#include "tablestore/io/file_system.h"
#include "tablestore/thread_annotations.h"

namespace av {

class FileLocks {
 public:
  // Opens the file through openFile and notes the lock it takes. While locks are shared, a file that
  // an open on another thread has locked is opened as a second handle of that open (its lock with it:
  // on Windows a lock refuses every other open that may write). The look and the open are one step,
  // and a lock ends (releaseAndClose) under the same mutex, so that two threads opening and closing
  // the same file at once neither refuse each other nor take a handle being closed.
  // A file made or cut (mayShare false) is never shared: another thread's lock refuses it as another
  // program's would.
  template <typename Open>
  int open(const std::string& path, bool lock, bool mayShare, bool* took, sys::FileHandle* file, const Open& openFile)
      EXCLUDES(mutex_) {
    if (!lock) {
      *took = false;
      return openFile();
    }
    // Every open that takes a lock does so under the mutex, whether locks are shared yet or not:
    // a lock taken and not yet noted would refuse the other thread's open.
    const MutexLock guard(mutex_);
    if (mayShare && sharing.load()) {
      const auto it = owners_.find(path);
      if (it != owners_.end() && it->second.thread != std::this_thread::get_id()) {
        *took = false;
        return fileSystem().duplicate(it->second.file, file);
      }
    }
    const int err = openFile();
    *took = err == 0;
    if (*took) owners_[path] = Owner{std::this_thread::get_id(), *file};
    return err;
  }
  int releaseAndClose(const std::string& path, sys::FileHandle file) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    const auto it = owners_.find(path);
    if (it != owners_.end() && it->second.file == file) owners_.erase(it);
    return fileSystem().close(file);
  }
  std::atomic<bool> sharing{false};

 private:
  struct Owner {
    std::thread::id thread;
    sys::FileHandle file;
  };
  Mutex mutex_;
  std::map<std::string, Owner> owners_ GUARDED_BY(mutex_);
};

}  // namespace av
