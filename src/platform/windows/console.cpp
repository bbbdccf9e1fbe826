// The Windows console in virtual-terminal mode: the screen takes the same ANSI sequences as a
// POSIX terminal and keys arrive as the same byte sequences, so the key table stays one table.
// Input that is not a key (focus, mouse, a resize) is taken off the queue before a read, so a
// read never waits after a wait said that input is ready.
#include "platform/console.h"

#include <windows.h>

#include "platform/windows/events.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace av::sys {

namespace {

struct RawState {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD savedIn = 0;
  DWORD savedOut = 0;
  UINT savedInCp = 0;
  UINT savedOutCp = 0;
  volatile LONG raw = 0;
};
RawState g_raw;

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

void writeAll(HANDLE h, const char* p, std::size_t n) {
  while (n > 0) {
    DWORD w = 0;
    const DWORD want = n < (1u << 20) ? static_cast<DWORD>(n) : (1u << 20);
    if (!::WriteFile(h, p, want, &w, nullptr) || w == 0) return;
    p += w;
    n -= w;
  }
}

// True when a key's bytes wait in console input; events that are no key are taken off.
bool keyWaiting(HANDLE in) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD n = 0;
    if (!::PeekConsoleInputW(in, &record, 1, &n) || n == 0) return false;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
    ::ReadConsoleInputW(in, &record, 1, &n);
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) noticeResize();
  }
}

}  // namespace

bool inputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }
bool errorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

bool enterRawMode() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD outMode = 0;
  if (!::GetConsoleMode(out, &outMode)) {
    out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &outMode)) return false;
  }
  DWORD inMode = 0;
  if (!::GetConsoleMode(in, &inMode)) return false;
  g_raw.in = in;
  g_raw.out = out;
  g_raw.savedIn = inMode;
  g_raw.savedOut = outMode;
  g_raw.savedInCp = ::GetConsoleCP();
  g_raw.savedOutCp = ::GetConsoleOutputCP();
  // Keys as bytes (Ctrl+C too), no echo, no line editing; output takes the escape sequences and
  // UTF-8, and "\n" keeps meaning a new line.
  if (!::SetConsoleMode(in, ENABLE_VIRTUAL_TERMINAL_INPUT)) return false;
  if (!::SetConsoleMode(out, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    ::SetConsoleMode(in, inMode);
    return false;
  }
  ::SetConsoleCP(CP_UTF8);
  ::SetConsoleOutputCP(CP_UTF8);
  g_raw.raw = 1;
  return true;
}

void leaveRawMode() {
  if (::InterlockedExchange(&g_raw.raw, 0) == 0) return;
  ::SetConsoleMode(g_raw.in, g_raw.savedIn);
  ::SetConsoleMode(g_raw.out, g_raw.savedOut);
  ::SetConsoleCP(g_raw.savedInCp);
  ::SetConsoleOutputCP(g_raw.savedOutCp);
}

bool screenSize(int* rows, int* cols) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE out = g_raw.out != INVALID_HANDLE_VALUE ? g_raw.out : ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!::GetConsoleScreenBufferInfo(out, &info)) return false;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  *cols = info.srWindow.Right - info.srWindow.Left + 1;
  return *rows > 0 && *cols > 0;
}

int waitForInput(int timeoutMs) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (keyWaiting(in)) return 1;
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG spent = ::GetTickCount64() - start;
      if (spent >= static_cast<ULONGLONG>(timeoutMs)) return 0;
      wait = static_cast<DWORD>(timeoutMs - spent);
    }
    HANDLE events[2] = {in, interruptEvent()};
    const DWORD r = ::WaitForMultipleObjects(2, events, FALSE, wait);
    if (r == WAIT_OBJECT_0 + 1) {
      ::ResetEvent(interruptEvent());
      return -1;
    }
    if (r == WAIT_TIMEOUT) return 0;
    if (r != WAIT_OBJECT_0) return -1;
  }
}

long readInput(char* into, std::size_t n) {
  DWORD got = 0;
  const DWORD want = n < 4096 ? static_cast<DWORD>(n) : 4096;
  if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), into, want, &got, nullptr)) return 0;
  return static_cast<long>(got);
}

int readInputByte() {
  unsigned char b = 0;
  DWORD got = 0;
  if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &b, 1, &got, nullptr) || got == 0) return -1;
  return b;
}

void writeTerminal(const char* bytes, std::size_t n) {
  writeAll(g_raw.out != INVALID_HANDLE_VALUE ? g_raw.out : ::GetStdHandle(STD_OUTPUT_HANDLE), bytes, n);
}
void writeStandardOutput(const char* bytes, std::size_t n) { writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, n); }
void writeStandardError(const char* bytes, std::size_t n) { writeAll(::GetStdHandle(STD_ERROR_HANDLE), bytes, n); }

}  // namespace av::sys
