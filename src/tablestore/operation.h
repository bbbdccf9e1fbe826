// The store operation in progress, named in the errors the store raises, and the write error of the
// store's own files.
#pragma once

#include "tablestore/error.h"

namespace av {

// Names the store operation in progress; nested scopes keep the outermost name.
// The operation being run on this thread, named in the errors it raises; nullptr between operations.
inline thread_local const char* g_storeOperation = nullptr;

// Inline: every field read and record move opens one.
class OperationScope {
 public:
  explicit OperationScope(const char* name) : owner_(g_storeOperation == nullptr) {
    if (owner_) g_storeOperation = name;
  }
  ~OperationScope() {
    if (owner_) g_storeOperation = nullptr;
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  bool owner_;
};
const char* currentOperation();

class OsFile;
// A write of a table, memo or index file that failed. Such writes are not retried: what the file
// keeps of them is given up, so the failure is raised once, and "Write error" is raised with the
// file's error.
void raiseTableWriteError(OsFile& file);

}  // namespace av
