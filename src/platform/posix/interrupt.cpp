// Signals on POSIX systems: SIGINT is the interrupt, SIGWINCH a resize; SIGTERM, SIGHUP and SIGQUIT
// end the run as the interrupt does (a second one takes its default course); crash signals call
// the fatal handler and then take their default course.
#include "platform/interrupt.h"

#include <signal.h>

#include <initializer_list>

namespace av::sys {

namespace {

InterruptHandlers g_handlers;

void onInterrupt(int) { g_handlers.interrupt(); }
void onResize(int) { g_handlers.resize(); }

void onFatal(int sig) {
  if (g_handlers.fatal) g_handlers.fatal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

volatile sig_atomic_t g_terminating = 0;

void onTerminate(int sig) {
  if (g_terminating != 0 || g_handlers.terminate == nullptr) onFatal(sig);
  g_terminating = 1;
  g_handlers.terminate(128 + sig);
}

void handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read returns, so the flag is seen at once
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

void installInterruptHandlers(const InterruptHandlers& handlers) {
  g_handlers = handlers;
  if (handlers.interrupt) handle(SIGINT, &onInterrupt);
  if (handlers.resize) handle(SIGWINCH, &onResize);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) handle(sig, &onFatal);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) handle(sig, &onTerminate);
  // A file-size limit or a closed log pipe makes writes fail (and be reported) instead of ending
  // the run with half-written files.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace av::sys
