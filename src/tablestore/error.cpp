/*
 * Turns a StoreError into Retry or Default by asking the current host's handler, and counts
 * failures as it goes. The count is one atomic for the process, while the quiet flag belongs to
 * the calling thread's context. Quiet scopes nest, since each puts back the flag it found.
 */
#include "tablestore/error.h"

#include <atomic>
#include <utility>

#include "platform/files.h"
#include "tablestore/context.h"
#include "tablestore/host.h"

namespace av {

namespace {
std::atomic<uint64_t> g_errors{0};  // passes beside the program's thread raise errors too
}  // namespace

std::string StoreError::message() const {
  std::string m = "Error " + subsystem + "/" + std::to_string(subCode) + "  " + description;
  if (!target.empty()) m += ": " + target;
  return m;
}

QuietErrors::QuietErrors() : saved_(threadContext().quiet) { threadContext().quiet = true; }

QuietErrors::~QuietErrors() { threadContext().quiet = saved_; }

bool errorsQuiet() { return threadContext().quiet; }

uint64_t errorCount() { return g_errors.load(); }

void countSilentFailure() { ++g_errors; }

ErrorChoice raiseError(const StoreError& error) {
  ++g_errors;
  const ErrorHandler handler = storeHost().answer;  // a copy: the answer may install another host
  if (threadContext().quiet || !handler) return ErrorChoice::Default;
  while (true) {
    const ErrorChoice choice = handler(error);
    if (choice == ErrorChoice::Retry && error.canRetry) return choice;
    if (choice == ErrorChoice::Default && error.canDefault) return choice;
    // An error that allows neither choice is shown once and then counts as Default; without this
    // line the loop would never end.
    if (!error.canRetry && !error.canDefault) return ErrorChoice::Default;
  }
}

int osErrorCode(int systemError) { return sys::programErrorCode(systemError); }

}  // namespace av
