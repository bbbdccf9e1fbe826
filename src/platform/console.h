// The console as the system gives it: whether the standard streams are a terminal, raw mode, the
// size of the screen, input bytes with a wait, and output bytes. The screen itself is drawn with
// ANSI escape sequences on every system (Windows in virtual-terminal mode), and keys arrive as the
// same byte sequences, so one key table serves all.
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

}  // namespace av::sys
