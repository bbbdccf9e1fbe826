// The console's state and its output operations: line output (to the capture channels always, to
// the screen while echo is on), positioned output, the cursor, clearing, the interrupt poll, the
// progress line and warnings, and the choice of back end at start.
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "run/backend.h"
#include "run/console.h"
#include "run/free_rows.h"
#include "run/runtime.h"
#include "run/scripted.h"
#include "run/signals.h"
#include "run/terminal.h"
#include "tablestore/context.h"
#include "tablestore/process.h"
#include "tablestore/sizes.h"

namespace av {

namespace {

struct ConsoleState {
  Screen screen{25, 80};
  std::unique_ptr<ConsoleBackend> backend = makeSilentBackend();
  bool echo = true;
  bool insert = false;
  LastingLines lasting;
  bool progressShown = false;
};

// The program's console: its thread's. A pass beside shows its lines and progress through a sink of
// its own (its context's console) and hands its notices and errors to the program's thread, so that
// only the program's thread reaches the screen; the functions that change the screen or the back end
// check it. Left unchecked: DEVPOS and QQOUT, which a run in a context of its own on another thread
// (two imports in one process) reaches as it is, and the warnings, the notes and the interrupt poll.
ConsoleState& state() {
  static ConsoleState s;
  return s;
}

class SilentBackend : public ConsoleBackend {
 public:
  Key readKey() override { return Key{KeyCode::InputEnd, 0}; }
  bool inputEnded() const override { return true; }
};

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void lineOutput(std::string_view bytes) {
  captureWrite(bytes);
  if (state().echo) state().screen.write(bytes);
}

void restoreAtExit() { restoreConsole(); }

// Positioned text on a row of its own that leaves the cursor where it was.
void showOnRow(int row, std::string_view text) {
  Screen& s = state().screen;
  const int atRow = s.row();
  const int atCol = s.col();
  s.clearRow(row);
  s.setPos(row, 0);
  s.put(text);
  s.setPos(atRow, atCol);
  showScreen();
}

// A clear blanks the free rows too; the lasting lines come back at once.
void clearScreenModel() {
  state().backend->beforeClear(state().screen);
  state().screen.clear();
  state().lasting.draw(state().screen);
  state().progressShown = false;
}

// Reached through the screen's sink only, on the program's thread (checked in consoleSink()).
void progressLine(std::string_view phase, int64_t done, int64_t total, const std::string& count) {
  static int64_t lastShown = -1000;
  if (!state().backend->showsProgress()) return;
  const int64_t now = nowMillis();
  if (now - lastShown < 100 && done != total) return;
  lastShown = now;
  showOnRow(kProgressRow, std::string(phase) + "  " + count);
  state().progressShown = true;
}

}  // namespace

std::unique_ptr<ConsoleBackend> makeSilentBackend() { return std::make_unique<SilentBackend>(); }

Screen& consoleScreen() { return state().screen; }
ConsoleBackend& consoleBackend() { return *state().backend; }

void installConsoleBackend(std::unique_ptr<ConsoleBackend> backend, int rows, int cols, int row, int col) {
  process().requireProgramThread("installConsoleBackend");
  ConsoleState& s = state();
  s.backend = std::move(backend);
  s.screen = Screen(rows, cols);
  s.screen.keepScrolledRows(s.backend->keepsScrolledRows());
  s.screen.setPos(row, col);
  s.lasting = LastingLines{};
  s.progressShown = false;
}

bool insertModeOn() { return state().insert; }

void setInsertMode(bool on) {
  process().requireProgramThread("setInsertMode");
  state().insert = on;
  state().backend->insertMode(on);
}

void showScreen() { state().backend->show(state().screen); }

Key nextKey() {
  process().requireProgramThread("nextKey");
  const Key key = state().backend->readKey();
  if (key.isInterrupt() || interruptSignalled()) cancelRun();
  return key;
}

void initConsole() {
  process().requireProgramThread("initConsole");
  static bool once = false;
  if (!once) {
    once = true;
    // The state is made before the exit handler is registered, so that it outlives the handler.
    state();
    installSignalHandlers();
    std::atexit(&restoreAtExit);
  }
  int rows = 25;
  int cols = 80;
  int row = 0;
  int col = 0;
  std::unique_ptr<ConsoleBackend> terminal = makeTerminalBackend(rows, cols, row, col);
  if (terminal) {
    installConsoleBackend(std::move(terminal), rows, cols, row, col);
  } else {
    installConsoleBackend(makeScriptedBackend(), 25, 80);
  }
}

void restoreConsole() { state().backend->restore(state().screen); }

bool windowStaysOpen(unsigned consoleProcesses, bool interactiveConsole) {
  return interactiveConsole && consoleProcesses == 1;
}

void keepWindowOpen() {
  if (windowStaysOpen(sys::consoleProcessCount(), state().backend->interactive())) {
    waitForKeyToClose("Press any key to close this window.");
  }
}

namespace {

// The program's screen as a sink: line output to the capture channels always and to the screen
// while echo is on, positioned output, clears and the progress row.
class ScreenSink final : public ConsoleSink {
 public:
  void lines(std::initializer_list<std::string_view> items) override {
    lineOutput("\r\n");
    bool first = true;
    for (std::string_view item : items) {
      if (!first) lineOutput(" ");
      lineOutput(item);
      first = false;
    }
    if (state().echo) showScreen();
  }
  void put(std::string_view text) override {
    state().screen.put(text);
    showScreen();
  }
  void setPos(int row, int col) override {
    state().screen.setPos(row, col);
    showScreen();
  }
  void clear(bool home) override {
    clearScreenModel();
    if (home) state().screen.setPos(0, 0);
    showScreen();
  }
  void progress(std::string_view phase, int64_t done, int64_t total, bool bytes) override {
    if (bytes) return progressLine(phase, done, total, sizeOfText(done, total));
    std::string count = std::to_string(done);
    if (total > 0) count += " of " + std::to_string(total);
    progressLine(phase, done, total, count);
  }
};

// Trivially destructible, so that a screen call at exit still has it.
ConsoleSink& screenSink() {
  static ScreenSink screen;
  return screen;
}

ConsoleSink& consoleSink() {
  ConsoleSink* own = threadContext().console;
  if (own != nullptr) return *own;
  process().requireProgramThread("the screen");
  return screenSink();
}

}  // namespace

bool screenElsewhere() { return threadContext().console != nullptr; }

void setConsoleEcho(bool on) {
  process().requireProgramThread("setConsoleEcho");
  state().echo = on;
}

void flushConsole() { state().backend->flush(state().screen); }

void QOUT() { consoleSink().lines({}); }

void QOUT(std::string_view item) { consoleSink().lines({item}); }

void QOUT(std::initializer_list<std::string_view> items) { consoleSink().lines(items); }

void QQOUT() {}

void QQOUT(std::string_view item) {
  lineOutput(item);
  if (state().echo) showScreen();
}

void DEVPOS(int row, int col) { state().screen.setPos(row, col); }

void DEVOUT(std::string_view text) { consoleSink().put(text); }

void SETPOS(int row, int col) { consoleSink().setPos(row, col); }

int ROW() { return state().screen.row(); }
int COL() { return state().screen.col(); }

void SCROLL() { consoleSink().clear(false); }

void CLS() { consoleSink().clear(true); }

void pollInterrupt() {
  if (interruptSignalled() || state().backend->interruptTyped()) cancelRun();
}

bool keyboardEnded() { return state().backend->inputEnded(); }

void showProgress(std::string_view phase, int64_t done, int64_t total) {
  consoleSink().progress(phase, done, total, false);
}

void showBytesProgress(std::string_view phase, int64_t done, int64_t total) {
  consoleSink().progress(phase, done, total, true);
}

void clearProgressRow() {
  if (!state().progressShown) return;
  showOnRow(kProgressRow, "");
  state().progressShown = false;
}

void warn(std::string_view text) {
  if (!state().lasting.addWarning(text)) return;
  writeError(std::string(text) + "\n");
  state().backend->errorWritten();
  state().lasting.draw(state().screen);
  showScreen();
}

std::vector<std::string> lastingWarnings() { return state().lasting.warnings(); }

void note(std::string_view slot, std::string_view text) {
  state().lasting.setNote(slot, text);
  state().lasting.draw(state().screen);
  showScreen();
}

// Where standard error is a file or a pipe, its end lists every warning once more. Where it is the
// terminal, the last screen shows the warnings on its free rows already: only those that did not
// fit there are written again, so that none stands twice on the screen.
void repeatWarnings() {
  const std::vector<std::string>& warnings = state().lasting.warnings();
  const size_t from = sys::errorIsTerminal() ? state().lasting.warningsShown() : 0;
  for (size_t i = from; i < warnings.size(); ++i) writeError(warnings[i] + "\n");
}

}  // namespace av
