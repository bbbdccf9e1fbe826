// The scripted back end, for a run whose standard input is a pipe or a file: keys are read byte by
// byte and decoded as on a terminal; after the end of input every key is InputEnd. Nothing is
// drawn: the screen's text goes to the log as plain lines, each screen as it is cleared, an error
// box when it is shown, and the rest when the console is flushed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "run/backend.h"

namespace av {

using ByteReader = std::function<int()>;  // 0-255; -1 at the end; -2 interrupted
using LogWriter = std::function<void(std::string_view)>;

std::unique_ptr<ConsoleBackend> makeScriptedBackend(ByteReader read, LogWriter log);
// Standard input and standard output.
std::unique_ptr<ConsoleBackend> makeScriptedBackend();
// Fixed input bytes; the log is appended to *log when log is not null.
std::unique_ptr<ConsoleBackend> makeScriptedBackend(std::string input, std::string* log);

}  // namespace av
