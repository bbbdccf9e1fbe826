#include "tablestore/error.h"

#include <cerrno>
#include <utility>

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

int osErrorCode(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: case ENOTDIR: return 2;
    case EWOULDBLOCK: case EBUSY: case ETXTBSY: return 32;
    case EACCES: case EPERM: case EROFS: return 5;
    case ENOSPC: case EFBIG: case EDQUOT: return 112;
    default: return 1000 + e;
  }
}

}  // namespace av
