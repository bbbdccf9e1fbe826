// The console's inside: the one screen model, the back end that shows it and delivers keys, and
// the settings of the input form. console.cpp owns them; the form, the wait prompt and the error
// box use them; tests install their own back end (a scripted one with fixed input bytes).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "run/keys.h"
#include "run/screen.h"

namespace av {

// A way to show the screen model and to read keys: the terminal, a script on standard input, or
// nothing at all (before initConsole, and in the tests of other layers).
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // The next key; blocks until one comes. KeyCode::InputEnd when no more input will come.
  virtual Key readKey() = 0;
  // Makes what is shown match the model.
  virtual void show(const Screen& screen) { (void)screen; }
  // The model is about to be blanked.
  virtual void beforeClear(Screen& screen) { (void)screen; }
  // An error box (with its hint, if any) stands on rows top..bottom of the model (flush came just
  // before it was drawn).
  virtual void boxShown(const Screen& screen, int top, int bottom) {
    (void)screen;
    (void)top;
    (void)bottom;
  }
  // The screen under the box is back as it was.
  virtual void boxClosed(const Screen& screen) { (void)screen; }
  // Whether the screen should keep the rows that scroll off its top (for a log of the text).
  virtual bool keepsScrolledRows() const { return false; }
  // Looks, without waiting, at keys typed ahead: true when the interrupt key is among them.
  virtual bool interruptTyped() { return false; }
  // Whether the input has ended and every further key will be InputEnd.
  virtual bool inputEnded() const { return false; }
  // Whether the progress line is worth drawing (a terminal that a person watches).
  virtual bool showsProgress() const { return false; }
  // Whether a person watches and types at this console (a terminal, the Windows console).
  virtual bool interactive() const { return false; }
  // Standard error received text (it may have landed on the terminal).
  virtual void errorWritten() {}
  // Insert mode of the input fields switched on or off.
  virtual void insertMode(bool on) { (void)on; }
  // Writes out whatever of the model is not yet shown or logged.
  virtual void flush(Screen& screen) { show(screen); }
  // Leaves the terminal as it was found; harmless when called again.
  virtual void restore(Screen& screen) { (void)screen; }
};

// The console's state, alive for the whole process.
Screen& consoleScreen();
ConsoleBackend& consoleBackend();
// Replaces the back end and starts a blank screen of the given size with the cursor at (row, col),
// without warnings or notes (a new run).
void installConsoleBackend(std::unique_ptr<ConsoleBackend> backend, int rows, int cols, int row = 0, int col = 0);
// The insert mode of the input fields (a run setting changed only by the Insert key).
bool insertModeOn();
void setInsertMode(bool on);

// Shows the model through the back end.
void showScreen();
// The next key for a form, the wait prompt or the error box; the interrupt key (typed, or the
// interrupt signal) ends the run here.
Key nextKey();

// A back end that shows nothing and whose input has ended.
std::unique_ptr<ConsoleBackend> makeSilentBackend();

}  // namespace av
