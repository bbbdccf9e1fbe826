// The clock on Windows; Windows has neither signal masks nor fork, so those hooks do nothing.
#include "platform/system.h"

#include <windows.h>

namespace av::sys {

LocalDate localDate() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}

SignalsBlocked::SignalsBlocked() : saved_{} {}
SignalsBlocked::~SignalsBlocked() = default;

void atFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace av::sys
