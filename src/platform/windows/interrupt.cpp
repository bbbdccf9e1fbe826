// Ctrl+C and Ctrl+Break on Windows come through SetConsoleCtrlHandler, on a thread the system
// starts for them. Closing the console, logging off and shutting down end the run as Ctrl+C does:
// the handler waits on its thread while the program's thread ends the run, since the system ends
// the process once the handler returns (and, for these events, after a few seconds in any case).
// A crash puts the terminal back first and then ends the process with a status that is not 0.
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

// A crash on any thread ends the process here, with the exception's code as its status (as
// Windows ends a program that has no handler) and a line that names it on standard error. Left to
// the system's course (its debugger started first) a crash that had damaged the heap ended under
// wine with status 0, as if the run had been whole.
LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  if (g_handlers.fatal) g_handlers.fatal();
  const DWORD code = info != nullptr && info->ExceptionRecord != nullptr ? info->ExceptionRecord->ExceptionCode : 1;
  char line[] = "\r\nCrashed: exception 0x00000000\r\n";
  char* digit = line + sizeof line - 3;  // after the last of the eight digits
  for (DWORD rest = code; digit > line + sizeof line - 11; rest >>= 4) *--digit = "0123456789ABCDEF"[rest & 15];
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &written, nullptr);
  ::TerminateProcess(::GetCurrentProcess(), code != 0 ? code : 1);
  return EXCEPTION_EXECUTE_HANDLER;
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
