// Errors of the file functions' callers: a work file that must be read or an output file that must
// be written, raised to the error dialogue instead of yielding an empty or missing file quietly.
#pragma once

#include <string_view>

#include "tablestore/error.h"
#include "tablestore/files.h"

namespace av {

// "Error FILE/1001  Open error: <name>", Retry and Default allowed.
inline StoreError fileOpenError(std::string_view name) {
  StoreError e;
  e.subsystem = "FILE";
  e.genCode = 21;
  e.description = "Open error";
  e.subCode = 1001;
  e.target = std::string(name);
  e.operation = "FOPEN";
  e.canRetry = true;
  e.canDefault = true;
  return e;
}

// "Error FILE/1004  Create error: <name>", Retry and Default allowed.
inline StoreError fileCreateError(std::string_view name) {
  StoreError e;
  e.subsystem = "FILE";
  e.genCode = 20;
  e.description = "Create error";
  e.subCode = 1004;
  e.target = std::string(name);
  e.operation = "FCREATE";
  e.canRetry = true;
  e.canDefault = true;
  return e;
}

// FOPEN, raising the open error while the file cannot be opened and the user retries.
// Returns the handle, or -1 when the user gave up (Default).
inline int openForReading(std::string_view name) {
  for (;;) {
    int systemError = 0;
    const int handle = FOPEN(name, &systemError);
    if (handle >= 0) return handle;
    StoreError error = fileOpenError(name);
    error.osCode = osErrorCode(systemError);
    if (raiseError(error) != ErrorChoice::Retry) return -1;
  }
}

// FCREATE, raising the create error while the file cannot be created and the user retries.
inline int createForWriting(std::string_view name) {
  for (;;) {
    int systemError = 0;
    const int handle = FCREATE(name, &systemError);
    if (handle >= 0) return handle;
    StoreError error = fileCreateError(name);
    error.osCode = osErrorCode(systemError);
    if (raiseError(error) != ErrorChoice::Retry) return -1;
  }
}

}  // namespace av
