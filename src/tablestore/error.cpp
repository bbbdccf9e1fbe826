#include "tablestore/error.h"

#include <utility>

#include "platform/files.h"
#include "tablestore/context.h"
#include "tablestore/host.h"

namespace av {

std::string StoreError::message() const {
  std::string m = "Error " + subsystem + "/" + std::to_string(subCode) + "  " + description;
  if (!target.empty()) m += ": " + target;
  return m;
}

QuietErrors::QuietErrors() : saved_(threadContext().quiet) { threadContext().quiet = true; }

QuietErrors::~QuietErrors() { threadContext().quiet = saved_; }

bool errorsQuiet() { return threadContext().quiet; }

ErrorChoice raiseError(const StoreError& error) {
  const ErrorHandler handler = storeHost().answer;  // a copy: the answer may install another host
  if (threadContext().quiet || !handler) return ErrorChoice::Default;
  while (true) {
    const ErrorChoice choice = handler(error);
    if (choice == ErrorChoice::Retry && error.canRetry) return choice;
    if (choice == ErrorChoice::Default && error.canDefault) return choice;
    if (!error.canRetry && !error.canDefault) return ErrorChoice::Default;
  }
}

int osErrorCode(int systemError) { return sys::programErrorCode(systemError); }

}  // namespace av
