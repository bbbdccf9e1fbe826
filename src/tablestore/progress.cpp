// The progress hook of store.h and the rows done that the store's long operations hand to it.
#include "tablestore/progress.h"

#include "tablestore/store.h"

namespace av {

namespace {
ProgressHook g_progressHook = nullptr;
}

void setProgressHook(ProgressHook hook) { g_progressHook = hook; }

RowProgress::RowProgress(std::string_view what, std::string_view file, int64_t total) : total_(total) {
  if (g_progressHook) label_ = std::string(what) + std::string(file);
}

RowProgress::~RowProgress() {
  if (done_ != reported_) report();
}

void RowProgress::report() {
  reported_ = done_;
  if (g_progressHook) g_progressHook(label_, done_, total_);
}

}  // namespace av
