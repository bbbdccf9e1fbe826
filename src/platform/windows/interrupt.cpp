// Ctrl+C and Ctrl+Break on Windows come through SetConsoleCtrlHandler, on a thread the system
// starts for them; closing the console or a crash puts the terminal back first.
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
