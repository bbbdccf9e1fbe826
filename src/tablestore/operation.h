// The store operation in progress, named in the errors the store raises, and the raising of the
// store's own errors.
#pragma once

#include "tablestore/error.h"

namespace av {

// Names the store operation in progress; nested scopes keep the outermost name.
// The operation being run, named in the errors it raises; nullptr between operations.
extern const char* g_storeOperation;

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

// While quiet (closing on the way out), raiseStoreError answers Default without asking anyone.
void setStoreQuiet(bool quiet);
ErrorChoice raiseStoreError(const StoreError& error);

class OsFile;
// A write of a table, memo or index file that failed. Such writes are not retried: what the file
// keeps of them is given up, so the failure is raised once, and "Write error" is raised with the
// file's error.
void raiseTableWriteError(OsFile& file);

}  // namespace av
