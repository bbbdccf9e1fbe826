// The one object of what the whole process shares, beside the context of each thread: the writer
// thread, the locks that opens take on files, the register of the process's own files, the register
// of damaged outputs and the handle table of the file functions (files.h).
//
// Each member is either guarded by a Mutex, which clang's -Wthread-safety checks at every use, or
// belongs to the program's thread, the thread that started the process: the functions that use such
// a member call requireProgramThread first, which ends the process loudly when another thread calls.
// The run layer's shared state (the capture channels, the form, SET's settings of the console) is the
// program thread's in the same way and checked with the same call. Two registers stay beside their
// code: the views of files (read_map.cpp, each member under its lock) and the memory budget's
// accounts (memory_budget.cpp, atomics that any thread updates).
//
// Made before main runs, on the program's thread, so that it is destroyed after the exit handlers and
// the statics that come later: the writer stops last, after the files that still wait for it.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "tablestore/damaged_files.h"
#include "tablestore/io/file_locks.h"
#include "tablestore/io/write_behind.h"
#include "tablestore/thread_annotations.h"

namespace av {

class OsFile;

// The files this process created to be written again, by device and file number (own_files.h).
struct OwnFileRegister {
  using FileId = std::pair<uint64_t, uint64_t>;
  Mutex mutex;  // passes side by side open, close and rename files at once
  std::map<FileId, sys::FileStamp> files GUARDED_BY(mutex);
};

// The outputs left incomplete (damaged_files.h); any thread of the run may note one.
struct DamagedRegister {
  Mutex mutex;
  std::vector<DamagedFile> files GUARDED_BY(mutex);
};

// The open files of FOPEN / FCREATE, by handle, with the handles whose writes were given up and the
// names of the files cut so since their creation. The program's thread only.
struct FileHandles {
  FileHandles();
  ~FileHandles();
  std::vector<std::unique_ptr<OsFile>> open;
  std::set<int> givenUp;
  std::set<std::string> cut;
};

class Process {
 public:
  Process();
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool onProgramThread() const { return std::this_thread::get_id() == programThread_; }

  // Returns on the program's thread. On any other thread the call is a fault of the program: it writes
  // "Error BASE/9999  Internal failure: <operation> called on a thread other than the program's" to
  // standard error and aborts, in release builds too.
  void requireProgramThread(const char* operation) const {
    if (!onProgramThread()) calledOffProgramThread(operation);
  }

  WriteBehind writer;  // guarded by its own lock
  FileLocks fileLocks;
  OwnFileRegister ownFiles;
  DamagedRegister damaged;
  // The program's thread only: reach it through handles().
  FileHandles& handles(const char* operation) {
    requireProgramThread(operation);
    return handles_;
  }

 private:
  [[noreturn]] static void calledOffProgramThread(const char* operation);

  const std::thread::id programThread_;
  FileHandles handles_;
};

// The process's one Process.
Process& process();

}  // namespace av
