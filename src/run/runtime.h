// What the parts of the run layer need from one another: the console back end (terminal or
// scripted), the error dialogue box, the capture channels and the two ways a run ends early.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tablestore/error.h"

namespace av {

// Console side.
void initConsole();     // the terminal back end when standard input is a terminal, else the scripted one
void restoreConsole();  // leaves the terminal as it was found; safe to call more than once and from a signal path
void setConsoleEcho(bool on);
void flushConsole();      // scripted back end: writes the screen's text that is not yet in the log
void clearProgressRow();  // every end of a run (normal, Quit, the interrupt key): the last progress text goes
void repeatWarnings();    // the end of a run: the warnings once more on standard error (see console.cpp)
// Whether the console window stays open at the end until a key is pressed: when a person watches
// the console and the process is the only one attached to it, the window is the program's own
// (opened for a double click) and would close with it. Not from a command prompt or a script (more
// processes share the console) nor with piped input.
bool windowStaysOpen(unsigned consoleProcesses, bool interactiveConsole);
void keepWindowOpen();  // the end of the process: "Press any key to close this window." and a wait

enum class DialogueChoice { Quit, Retry, Default };
// The error box: the message lines, then Quit, and Retry / Default when allowed. Restores the
// screen under the box before it returns. Scripted: the end of input counts as Quit.
// A hint, when given, stands on the first free row under the box (wrapped), while the box is open.
DialogueChoice errorDialogue(const std::vector<std::string>& lines, bool canRetry, bool canDefault,
                             std::string_view hint = {});

// Capture side. The channels that SET 18 / 23 switch and SET 19 / 24 name.
enum class Capture { Alternate, Printer };
void setCaptureOn(Capture channel, bool on);
void setCaptureFile(Capture channel, std::string_view name);  // "" closes the file
void captureWrite(std::string_view bytes);  // line output bytes, to every channel that is on and has a file
void closeAlternateCapture();               // resetSession step 4 and every way out: switch off, close with 0x1A
void closeCapturesQuietly();                // on the way out; never raises

// The interrupt key or a termination signal: "Cancelled at: " with the call levels on standard
// error, files closed, the status of interruptExitStatus() (0 for the key). Quit in the error
// dialogue: the message and "Called from" lines on standard error, files closed, status 1. Within
// MAIN both unwind to it, which ends the run; where they cannot unwind (during an unwinding, or
// outside MAIN) they finish the same way there and end the process.
[[noreturn]] void cancelRun();
[[noreturn]] void quitRun(const StoreError& error);

}  // namespace av
