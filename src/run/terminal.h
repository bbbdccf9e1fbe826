// The platform side of the console: the terminal back end (raw mode, the screen drawn with ANSI
// escape sequences, keys read with a short wait to tell a lone ESC from a sequence) and the plain
// standard streams that the scripted back end and the warnings use.
#pragma once

#include <memory>
#include <string_view>

#include "run/backend.h"

namespace av {

// True when standard input is a terminal.
bool inputIsTerminal();

// The terminal back end, with the terminal in raw mode; nullptr when standard input is no
// terminal or raw mode cannot be set. rows/cols receive the screen size to use (at least 25 x 80)
// and row/col the cursor position the terminal reports (0, 0 when it does not answer).
std::unique_ptr<ConsoleBackend> makeTerminalBackend(int& rows, int& cols, int& row, int& col);

// Puts the terminal back as it was found (colours, cursor, modes). Async-signal-safe and
// harmless when raw mode is not on.
void restoreTerminalNow();

// Standard input, one byte: 0-255, -1 at the end of input, -2 when a signal interrupted the wait.
int readInputByte();
void writeOutput(std::string_view bytes);
void writeError(std::string_view bytes);

}  // namespace av
