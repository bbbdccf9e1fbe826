// Ctrl+C and Ctrl+Break on Windows come through SetConsoleCtrlHandler, on a thread the system
// starts for them. Closing the console, logging off and shutting down end the run as Ctrl+C does:
// the handler waits on its thread while the program's thread ends the run, since the system ends
// the process once the handler returns (and, for these events, after a few seconds in any case).
// A crash puts the terminal back first.
#include "platform/interrupt.h"

#include <windows.h>

#include "platform/windows/events.h"

namespace av::sys {

namespace {

InterruptHandlers g_handlers;

BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (g_handlers.interrupt) g_handlers.interrupt();
    ::SetEvent(interruptEvent());
    return TRUE;
  }
  const bool ending = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (ending && g_handlers.terminate) {
    g_handlers.terminate(1);
    ::SetEvent(interruptEvent());
    ::Sleep(INFINITE);  // the program's thread ends the process
  }
  if (g_handlers.fatal) g_handlers.fatal();
  return FALSE;
}

LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
  if (g_handlers.fatal) g_handlers.fatal();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

HANDLE interruptEvent() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void noticeResize() {
  if (g_handlers.resize) g_handlers.resize();
}

void installInterruptHandlers(const InterruptHandlers& handlers) {
  g_handlers = handlers;
  interruptEvent();
  ::SetConsoleCtrlHandler(&onControl, TRUE);
  ::SetUnhandledExceptionFilter(&onCrash);
}

}  // namespace av::sys
