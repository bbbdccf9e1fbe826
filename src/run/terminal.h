// The platform side of the console: the terminal back end (raw mode; on a terminal the screen
// drawn with ANSI escape sequences and keys read with a short wait to tell a lone ESC from a
// sequence, on a console of cells the cells written and keys read as key events) and the plain
// standard streams that the scripted back end and the warnings use.
#pragma once

#include <memory>
#include <string_view>

#include "platform/console.h"
#include "run/backend.h"

namespace av {

// True when standard input is a terminal.
bool inputIsTerminal();

// The terminal back end, with the terminal in raw mode; nullptr when standard input is no
// terminal or raw mode cannot be set. rows/cols receive the screen size to use (at least 25 x 80)
// and row/col the cursor's start, the top left: what the terminal held before is scrolled out of
// view or written over, so that no old text shows through the first screen.
std::unique_ptr<ConsoleBackend> makeTerminalBackend(int& rows, int& cols, int& row, int& col);

// The character a cell's byte is shown as: control bytes as "?" (they would steer the terminal),
// bytes 160-255 as the Latin-1 characters they are.
unsigned shownCodePoint(unsigned char b);

// A console of cells with key events, as the cell back end uses it: the system's, or a test's.
class CellDevice {
 public:
  virtual ~CellDevice() = default;
  virtual bool size(int& rows, int& cols) = 0;
  // Characters (UTF-16) and colours (Colour values) of cells from (row, col) on.
  virtual void write(int row, int col, const unsigned short* chars, const unsigned char* colours, size_t n) = 0;
  virtual void cursor(int row, int col) = 0;
  virtual void cursorShape(bool insert) = 0;
  virtual void beep() = 0;
  // As sys::readKeyEvents.
  virtual int readKeys(sys::KeyEvent* into, size_t n, int timeoutMs) = 0;
  // Bytes at the cursor as line output of the console itself (which scrolls at the last row).
  virtual void text(std::string_view bytes) = 0;
};

// The back end on a console of cells of termRows x termCols, showing a screen model of rows x
// cols.
std::unique_ptr<ConsoleBackend> makeCellBackend(std::unique_ptr<CellDevice> device, int termRows, int termCols,
                                                int rows, int cols);
std::unique_ptr<CellDevice> systemCells();

// Puts the terminal back as it was found (colours, cursor, modes). Async-signal-safe and
// harmless when raw mode is not on.
void restoreTerminalNow();

// On a console of cells: the line under what the console shows, then a wait for one key press
// (Ctrl+C too). Elsewhere nothing.
void waitForKeyToClose(std::string_view line);

// Standard input, one byte: 0-255, -1 at the end of input, -2 when a signal interrupted the wait.
int readInputByte();
void writeOutput(std::string_view bytes);
void writeError(std::string_view bytes);

}  // namespace av
