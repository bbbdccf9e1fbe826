// The clock on Windows; Windows has neither signal masks nor fork, so those hooks do nothing.
#include "platform/system.h"

#include <windows.h>

namespace av::sys {

std::uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? std::uint64_t(status.ullTotalPhys) : 0;
}

void releaseFreedMemory() {}  // the C runtime's heap gives large blocks back by itself

LocalDate localDate() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}

SignalsBlocked::SignalsBlocked() : saved_{} {}
SignalsBlocked::~SignalsBlocked() = default;

}  // namespace av::sys
