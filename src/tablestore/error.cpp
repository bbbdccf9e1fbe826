#include "tablestore/error.h"

#include <utility>

#include "platform/files.h"

namespace av {

namespace {
ErrorHandler& handlerSlot() {
  static ErrorHandler handler;
  return handler;
}
}  // namespace

std::string StoreError::message() const {
  std::string m = "Error " + subsystem + "/" + std::to_string(subCode) + "  " + description;
  if (!target.empty()) m += ": " + target;
  return m;
}

ErrorHandler setErrorHandler(ErrorHandler handler) {
  ErrorHandler old = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return old;
}

ErrorChoice raiseError(const StoreError& error) {
  ErrorHandler& handler = handlerSlot();
  if (!handler) return ErrorChoice::Default;
  while (true) {
    const ErrorChoice choice = handler(error);
    if (choice == ErrorChoice::Retry && error.canRetry) return choice;
    if (choice == ErrorChoice::Default && error.canDefault) return choice;
    if (!error.canRetry && !error.canDefault) return ErrorChoice::Default;
  }
}

int osErrorCode(int systemError) { return sys::programErrorCode(systemError); }

}  // namespace av
