/*
 * Hands a long operation's row count to the host's hook; the destructor reports once more if the
 * count changed since the last report.
 */
#include "tablestore/progress.h"

#include "tablestore/host.h"

namespace av {

RowProgress::RowProgress(std::string_view what, std::string_view file, int64_t total) : total_(total) {
  if (storeHost().progress) label_ = std::string(what) + std::string(file);
}

RowProgress::~RowProgress() {
  if (done_ != reported_) report();
}

void RowProgress::report() {
  reported_ = done_;
  if (const ProgressHook hook = storeHost().progress) hook(label_, done_, total_);
}

}  // namespace av
