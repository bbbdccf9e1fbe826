#include "run/signals.h"

#include <signal.h>

#include "run/terminal.h"

namespace av {

namespace {

volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_resize = 0;

void onInterrupt(int) { g_interrupt = 1; }
void onResize(int) { g_resize = 1; }

// The terminal back as it was, then the signal's own default action.
void onFatal(int sig) {
  restoreTerminalNow();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read returns, so the flag is seen at once
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  handle(SIGINT, &onInterrupt);
  handle(SIGWINCH, &onResize);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGHUP, SIGQUIT}) handle(sig, &onFatal);
  // A file-size limit or a closed log pipe makes writes fail (and be reported) instead of ending
  // the run with half-written files.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool interruptSignalled() { return g_interrupt != 0; }

bool takeResizeSignal() {
  const bool resized = g_resize != 0;
  g_resize = 0;
  return resized;
}

}  // namespace av
