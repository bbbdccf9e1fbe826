// The interrupt key, a resize of the terminal and the signals that end a process. The handlers
// given here are called by the system, on POSIX in a signal handler and on Windows on a thread of
// its own: they may only set atomic flags and put the terminal back.
#pragma once

namespace av::sys {

struct InterruptHandlers {
  void (*interrupt)() = nullptr;  // Ctrl+C (and Ctrl+Break on Windows)
  // A request to end the process (SIGTERM, SIGHUP, SIGQUIT; on Windows the console closed, the user
  // logging off, the system shutting down), which ends the run as the interrupt does; status is the
  // exit status that tells it apart (128 + the signal's number on POSIX). A second such signal on
  // POSIX takes its default course, should the run not get to its end.
  void (*resize)() = nullptr;     // the terminal changed its size
  void (*fatal)() = nullptr;      // before a crash or termination takes its default course
  void (*terminate)(int status) = nullptr;
};

// Installs the handlers; also makes a full disk or a closed pipe fail writes instead of ending
// the process.
void installInterruptHandlers(const InterruptHandlers& handlers);

}  // namespace av::sys
