// The store operation in progress, named in the errors the store raises, and the write error of the
// store's own files.
#pragma once

#include "tablestore/context.h"
#include "tablestore/error.h"

namespace av {

// Names the store operation in progress on this thread (its context's operation, nullptr between
// operations); nested scopes keep the outermost name. Inline: every field read and record move
// opens one.
class OperationScope {
 public:
  explicit OperationScope(const char* name) : operation_(threadContext().operation) {
    owner_ = operation_ == nullptr;
    if (owner_) operation_ = name;
  }
  ~OperationScope() {
    if (owner_) operation_ = nullptr;
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  const char*& operation_;
  bool owner_;
};
const char* currentOperation();

class OsFile;
// A write of a table, memo or index file that failed. Such writes are not retried: what the file
// keeps of them is given up, so the failure is raised once, and "Write error" is raised with the
// file's error.
void raiseTableWriteError(OsFile& file);

}  // namespace av
