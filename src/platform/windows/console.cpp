// The Windows console through its classic functions: the screen is written cell by cell
// (WriteConsoleOutputW) and keys are read as key events (ReadConsoleInputW), which every Windows
// console and wine's console render and deliver alike. (Virtual-terminal mode, where escape
// sequences and key bytes pass through, misplaces text with blanks in wine's console and loses
// key events there.) The standard streams stay byte streams for the scripted runs and messages.
#include "platform/console.h"

#include <windows.h>

#include "platform/windows/events.h"

namespace av::sys {

namespace {

struct RawState {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD savedIn = 0;
  CONSOLE_CURSOR_INFO savedCursor{};
  SHORT top = 0;  // the visible window's place in the screen buffer when raw mode began
  SHORT left = 0;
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
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
    ::ReadConsoleInputW(in, &record, 1, &n);
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) noticeResize();
  }
}

HANDLE screenHandle() { return g_raw.out != INVALID_HANDLE_VALUE ? g_raw.out : ::GetStdHandle(STD_OUTPUT_HANDLE); }

// The text on red and on blue is bright white: wine's console, drawing on a terminal, does not put
// the background back to black after a cell whose foreground was the same plain white, so the
// box's red would run on into the cells written next.
WORD attributeOf(unsigned char colour) {
  constexpr WORD kWhite = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  switch (colour) {
    case 1:
      return BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
    case 2:
      return kWhite | FOREGROUND_INTENSITY | BACKGROUND_RED;
    case 3:
      return kWhite | FOREGROUND_INTENSITY | BACKGROUND_BLUE;
    default:
      return kWhite;
  }
}

// A place in the visible window as a place in the screen buffer.
COORD bufferPlace(int row, int col) {
  COORD at;
  at.X = static_cast<SHORT>(g_raw.left + col);
  at.Y = static_cast<SHORT>(g_raw.top + row);
  return at;
}

}  // namespace

bool inputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }
bool errorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

bool enterRawMode() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) {
    out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(out, &info)) return false;
  }
  DWORD inMode = 0;
  if (!::GetConsoleMode(in, &inMode)) return false;
  // Keys as key events (Ctrl+C too), no echo, no line editing; resizes as events.
  if (!::SetConsoleMode(in, ENABLE_WINDOW_INPUT)) return false;
  g_raw.in = in;
  g_raw.out = out;
  g_raw.savedIn = inMode;
  ::GetConsoleCursorInfo(out, &g_raw.savedCursor);
  g_raw.top = info.srWindow.Top;
  g_raw.left = info.srWindow.Left;
  g_raw.raw = 1;
  return true;
}

void leaveRawMode() {
  if (::InterlockedExchange(&g_raw.raw, 0) == 0) return;
  ::SetConsoleMode(g_raw.in, g_raw.savedIn);
  if (g_raw.savedCursor.dwSize != 0) ::SetConsoleCursorInfo(g_raw.out, &g_raw.savedCursor);
}

bool screenSize(int* rows, int* cols) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screenHandle(), &info)) return false;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  *cols = info.srWindow.Right - info.srWindow.Left + 1;
  return *rows > 0 && *cols > 0;
}

// Console input as bytes, as a terminal gives it. The run reads the Windows console as key events
// (cellConsole below); these keep the byte interface whole.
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

void writeTerminal(const char* bytes, std::size_t n) { writeAll(screenHandle(), bytes, n); }
void writeStandardOutput(const char* bytes, std::size_t n) { writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, n); }
void writeStandardError(const char* bytes, std::size_t n) { writeAll(::GetStdHandle(STD_ERROR_HANDLE), bytes, n); }

bool cellConsole() { return true; }

bool cursorPosition(int* row, int* col) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screenHandle(), &info)) return false;
  *row = info.dwCursorPosition.Y - g_raw.top;
  *col = info.dwCursorPosition.X - g_raw.left;
  return true;
}

void writeCells(int row, int col, const unsigned short* chars, const unsigned char* colours, std::size_t n) {
  if (n == 0) return;
  CHAR_INFO cells[512];
  while (n > 0) {
    const std::size_t part = n < 512 ? n : 512;
    for (std::size_t i = 0; i < part; ++i) {
      cells[i].Char.UnicodeChar = static_cast<WCHAR>(chars[i]);
      cells[i].Attributes = attributeOf(colours[i]);
    }
    const COORD at = bufferPlace(row, col);
    SMALL_RECT region{at.X, at.Y, static_cast<SHORT>(at.X + static_cast<SHORT>(part) - 1), at.Y};
    ::WriteConsoleOutputW(screenHandle(), cells, COORD{static_cast<SHORT>(part), 1}, COORD{0, 0}, &region);
    chars += part;
    colours += part;
    col += static_cast<int>(part);
    n -= part;
  }
}

void placeCursor(int row, int col) { ::SetConsoleCursorPosition(screenHandle(), bufferPlace(row, col)); }

void cursorShape(bool insert) {
  CONSOLE_CURSOR_INFO shape = g_raw.savedCursor;
  if (shape.dwSize == 0) shape.dwSize = 25;
  if (insert) shape.dwSize = 100;
  shape.bVisible = TRUE;
  ::SetConsoleCursorInfo(screenHandle(), &shape);
}

void beep() { ::MessageBeep(MB_OK); }

int readKeyEvents(KeyEvent* into, std::size_t n, int timeoutMs) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG spent = ::GetTickCount64() - start;
      wait = spent >= static_cast<ULONGLONG>(timeoutMs) ? 0 : static_cast<DWORD>(timeoutMs - spent);
    }
    HANDLE events[2] = {in, interruptEvent()};
    const DWORD r = ::WaitForMultipleObjects(2, events, FALSE, wait);
    if (r == WAIT_OBJECT_0 + 1) {
      ::ResetEvent(interruptEvent());
      return -1;
    }
    if (r == WAIT_TIMEOUT) return 0;
    if (r != WAIT_OBJECT_0) return -1;
    INPUT_RECORD records[64];
    DWORD got = 0;
    const DWORD want = n < 64 ? static_cast<DWORD>(n) : 64;
    if (!::ReadConsoleInputW(in, records, want, &got)) return -1;
    std::size_t keys = 0;
    bool resized = false;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        noticeResize();
        resized = true;
      }
      if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& e = records[i].Event.KeyEvent;
      KeyEvent key;
      key.vk = e.wVirtualKeyCode;
      key.ch = e.uChar.UnicodeChar;
      key.ctrl = (e.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
      key.alt = (e.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
      key.shift = (e.dwControlKeyState & SHIFT_PRESSED) != 0;
      for (WORD repeat = 0; repeat < (e.wRepeatCount > 0 ? e.wRepeatCount : 1) && keys < n; ++repeat)
        into[keys++] = key;
    }
    if (keys > 0) return static_cast<int>(keys);
    if (resized) return -1;
    if (timeoutMs == 0) return 0;
  }
}

void forgetInterrupt() { ::ResetEvent(interruptEvent()); }

unsigned consoleProcessCount() {
  DWORD list[4];
  return static_cast<unsigned>(::GetConsoleProcessList(list, 4));
}

}  // namespace av::sys
