// Errors of the file functions' callers: a work file that must be read or an output file that must
// be written, raised to the error dialogue instead of yielding an empty or missing file quietly.
#pragma once

#include <string_view>

#include "tablestore/error.h"
#include "tablestore/files.h"
#include "tablestore/store_errors.h"

namespace av {

// FOPEN, raising the open error (FILE/1001) while the file cannot be opened and the user retries.
// Returns the handle, or -1 when the user gave up (Default).
inline int openForReading(std::string_view name) {
  int handle = -1;
  int systemError = 0;
  retryWhileFailing([&] { return (handle = FOPEN(name, &systemError)) >= 0; },
                    [&] { return errors::fileOpen(name, systemError); });
  return handle;
}

// FCREATE, raising the create error (FILE/1004) while the file cannot be created and the user retries.
inline int createForWriting(std::string_view name) {
  int handle = -1;
  int systemError = 0;
  retryWhileFailing([&] { return (handle = FCREATE(name, &systemError)) >= 0; },
                    [&] { return errors::fileCreate(name, systemError); });
  return handle;
}

// MAKEDIR, raising the create error (FILE/1004) while the folder cannot be made and the user
// retries. False when the user gave up (Default).
inline bool makeFolderForWriting(std::string_view name) {
  int systemError = 0;
  return retryWhileFailing([&] { return MAKEDIR(name, &systemError) == 0; },
                           [&] { return errors::fileCreate(name, systemError); });
}

}  // namespace av
