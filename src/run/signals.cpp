#include "run/signals.h"

#include <atomic>

#include "platform/interrupt.h"
#include "run/terminal.h"

namespace av {

namespace {

// Set by the system's handlers, which may run on another thread (Windows) or inside a signal.
std::atomic<bool> g_interrupt{false};
std::atomic<bool> g_resize{false};
std::atomic<int> g_endStatus{0};  // the exit status of a termination signal
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from signal handlers");
static_assert(std::atomic<int>::is_always_lock_free, "the status is set from signal handlers");

void onInterrupt() { g_interrupt.store(true); }
void onResize() { g_resize.store(true); }
void onTerminate(int status) {
  g_endStatus.store(status);
  g_interrupt.store(true);
}

}  // namespace

void installSignalHandlers() {
  sys::InterruptHandlers handlers;
  handlers.interrupt = &onInterrupt;
  handlers.resize = &onResize;
  handlers.fatal = &restoreTerminalNow;  // the terminal back as it was, then the default course
  handlers.terminate = &onTerminate;
  sys::installInterruptHandlers(handlers);
}

bool interruptSignalled() { return g_interrupt.load(); }

int interruptExitStatus() { return g_endStatus.load(); }

bool takeResizeSignal() { return g_resize.exchange(false); }

}  // namespace av
