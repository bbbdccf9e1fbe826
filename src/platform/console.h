// The console as the system gives it: whether the standard streams are a terminal, raw mode, the
// size of the screen, input bytes with a wait, and output bytes. A POSIX terminal is a byte
// stream: the screen is drawn with ANSI escape sequences and keys arrive as byte sequences. The
// Windows console is a grid of cells: it is drawn cell by cell and keys arrive as key events (its
// classic functions, which every Windows console and wine's render alike).
#pragma once

#include <cstddef>

namespace av::sys {

bool inputIsTerminal();
bool errorIsTerminal();

// Puts the terminal into raw mode (bytes as typed, no echo, no line editing, keys such as Ctrl+C
// as bytes) with the screen to write on; false when it cannot. leaveRawMode puts it back and is
// safe in a signal handler.
bool enterRawMode();
void leaveRawMode();
// The terminal's rows and columns; false when it does not say.
bool screenSize(int* rows, int* cols);

// 1 when input is ready, 0 after the timeout, -1 when an interrupt or a resize came first.
// A negative timeout waits for ever.
int waitForInput(int timeoutMs);
// Reads what is there without waiting after waitForInput said so: the count, 0 at the end of
// input, -1 when nothing came this time (interrupted).
long readInput(char* into, std::size_t n);
// One byte of standard input, waiting: 0-255, -1 at the end, -2 when interrupted.
int readInputByte();

// All bytes to the terminal of raw mode (safe in a signal handler), standard output or error.
void writeTerminal(const char* bytes, std::size_t n);
void writeStandardOutput(const char* bytes, std::size_t n);
void writeStandardError(const char* bytes, std::size_t n);

// The cell console (Windows). Where cellConsole() is false (POSIX) the rest of this part is never
// called.
bool cellConsole();
// One key pressed: the virtual-key code, the character it types (UTF-16, 0 for none) and the
// modifiers held.
struct KeyEvent {
  unsigned vk = 0;
  unsigned ch = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};
// The cursor's place in the visible window (as it stood when raw mode began).
bool cursorPosition(int* row, int* col);
// Cells of one row from (row, col) on, positions within the visible window: the characters
// (UTF-16) and colours (0 white on black, 1 black on white, 2 white on red, 3 white on blue).
void writeCells(int row, int col, const unsigned short* chars, const unsigned char* colours, std::size_t n);
void placeCursor(int row, int col);
void cursorShape(bool insert);
void beep();
// Waits for key presses and takes those there are (at most n): the count, 0 after the timeout,
// -1 when an interrupt or a resize came first. A negative timeout waits for ever.
int readKeyEvents(KeyEvent* into, std::size_t n, int timeoutMs);
// Forgets an interrupt that came before, so that the next wait waits.
void forgetInterrupt();
// The number of processes attached to the console (1: the console is this process's own, as after
// a double click); 0 without a console.
unsigned consoleProcessCount();

}  // namespace av::sys
