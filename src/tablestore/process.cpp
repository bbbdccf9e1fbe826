#include "tablestore/process.h"

#include <cstdio>
#include <cstdlib>

#include "tablestore/io/file_system.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/read_map.h"
#include "tablestore/store_errors.h"

namespace av {

FileHandles::FileHandles() = default;
FileHandles::~FileHandles() = default;

// The file system and the register of views are made first, so that they outlive the files that
// the process object still holds at its end.
Process::Process() : programThread_(std::this_thread::get_id()) {
  fileSystem();
  ReadMap::drops();
}

Process::~Process() = default;

void Process::calledOffProgramThread(const char* operation) {
  const std::string text = "\r\n" +
                           errors::internalFailure(std::string(operation) +
                                                   " called on a thread other than the program's")
                               .message() +
                           "\r\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

Process& process() {
  static Process self;
  return self;
}

namespace {

// The program's thread is the one that runs the initialisation of statics, before main.
[[maybe_unused]] const bool kMadeAtStart = (process(), true);

}  // namespace

}  // namespace av
