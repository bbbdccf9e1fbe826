#include "run/terminal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "run/signals.h"

namespace av {

namespace {

constexpr int kEscWaitMs = 50;  // a sequence's bytes arrive together; a lone ESC does not
constexpr int kCursorReplyMs = 300;

// What restoreTerminalNow needs, kept where a signal handler can reach it: atomics, as the handler
// and an exit on any thread may restore the terminal.
struct RawState {
  // True while there are modes to undo; whoever swaps it to false does the restoring, so it
  // happens once.
  std::atomic<bool> raw{false};
  std::atomic<bool> shapeChanged{false};
};
RawState g_raw;

void writeAll(std::string_view s) { sys::writeTerminal(s.data(), s.size()); }

int waitForInput(int timeoutMs) { return sys::waitForInput(timeoutMs); }

// Appends what can be read without waiting; false at the end of input.
bool readAvailable(std::string& into) {
  char buf[256];
  const long n = sys::readInput(buf, sizeof buf);
  if (n == 0) return false;
  // A negative result adds nothing and is not taken for the end of input; the caller waits again.
  if (n > 0) into.append(buf, static_cast<size_t>(n));
  return true;
}

const char* colourSequence(Colour c) {
  switch (c) {
    case Colour::Field:
      return "\x1B[0;30;47m";
    case Colour::Box:
      return "\x1B[0;37;41m";
    case Colour::Highlight:
      return "\x1B[0;37;44m";
    case Colour::Standard:
    default:
      return "\x1B[0;37;40m";
  }
}

void appendShown(std::string& out, unsigned char b) {
  const unsigned c = shownCodePoint(b);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    // Two UTF-8 bytes are enough because shownCodePoint() gives at most 0xFF: 0xE9 goes out as C3
    // A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendMove(std::string& out, int row, int col) {
  // The terminal counts rows and columns from 1, the screen from 0.
  out += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// Draws by difference: a cell is sent only when it differs from shadow_. Whatever alters the
// terminal outside show() must therefore call invalidate(), or stale cells would stay on view.
class TerminalBackend : public ConsoleBackend {
 public:
  // The shadow starts as blank cells, so the first show() leaves earlier terminal text standing
  // wherever the screen is blank, unless the screen was cleared.
  TerminalBackend(int termRows, int termCols, int rows, int cols)
      : termRows_(termRows), termCols_(termCols), shadow_(static_cast<size_t>(rows) * cols) {}

  Key readKey() override {
    for (;;) {
      // The interrupt flag goes before typed-ahead keys, and those go before the end of input, so
      // that no key already read is lost.
      if (interruptSignalled()) return Key{KeyCode::CtrlC, 0};
      if (!input_.empty()) return takeKey();
      if (ended_) return Key{KeyCode::InputEnd, 0};
      // A negative result means the wait was cut short, as by a signal. After a possible redraw
      // the loop starts again and sees the interrupt flag.
      if (waitForInput(-1) < 0) {
        redrawAfterResize();
        continue;
      }
      if (!readAvailable(input_)) ended_ = true;
    }
  }

  void show(const Screen& screen) override {
    // Kept for the redraw after a resize, so the screen must outlive its use here.
    last_ = &screen;
    if (restored_) return;
    // The cursor is hidden while cells are drawn, and all output goes out in one write, which
    // keeps the picture from flickering.
    std::string out = "\x1B[?25l";
    syncClearsAndScrolls(screen, out);
    if (screen.bells() != seenBells_) out += '\a';
    seenBells_ = screen.bells();
    drawChanges(screen, out);
    // The screen is at least 25 by 80 even on a smaller terminal, and its column may stand past
    // the edge, so the place is cut to what the terminal has.
    appendMove(out, std::min(screen.row(), termRows_ - 1), std::min(screen.col(), termCols_ - 1));
    out += "\x1B[?25h";
    writeAll(out);
  }

  bool interruptTyped() override {
    if (interruptSignalled()) return true;
    while (!ended_ && waitForInput(0) > 0) {
      if (!readAvailable(input_)) ended_ = true;
    }
    // The keys are only looked at, not taken: those typed before and after the interrupt key stay
    // for readKey(). An unfinished sequence ends the look until more bytes come.
    for (size_t i = 0; i < input_.size();) {
      const DecodedKey d = decodeKey(std::string_view(input_).substr(i), false);
      if (d.length == 0) break;
      if (d.key.isInterrupt()) return true;
      i += d.length;
    }
    return false;
  }

  bool showsProgress() const override { return true; }
  bool interactive() const override { return true; }
  bool inputEnded() const override { return ended_ && input_.empty(); }

  void errorWritten() override {
    // Error text on the same terminal has overwritten cells unknown to the shadow, so the next
    // show() sends them all again.
    if (sys::errorIsTerminal()) invalidate();
  }

  void insertMode(bool on) override {
    // Set before the write, so that a signal arriving in between still puts the cursor shape back.
    g_raw.shapeChanged = true;
    writeAll(on ? "\x1B[5 q" : "\x1B[0 q");
  }

  void restore(Screen& screen) override {
    if (restored_ || !g_raw.raw.load()) return;
    show(screen);
    // Leave the cursor on the row below everything shown, so the shell's prompt follows it.
    const int last = screen.lastShownRow(termRows_);
    std::string out = "\x1B[0m";
    if (last + 1 < termRows_) {
      appendMove(out, last + 1, 0);
    } else {
      appendMove(out, termRows_ - 1, 0);
      // With text on the last row there is no row below; the line feed scrolls the terminal up to
      // make one.
      out += "\n";
    }
    writeAll(out);
    restoreTerminalNow();
    restored_ = true;
  }

  // Bytes that came before the cursor report, kept as typed-ahead keys.
  void keepInput(const std::string& bytes) { input_ = bytes; }

 private:
  Key takeKey() {
    DecodedKey d = decodeKey(input_, false);
    // New bytes restart the wait, and a quiet spell decides. ESC followed by "[A" within 50 ms is
    // Up; ESC with nothing after it becomes Esc.
    while (d.length == 0) {
      if (waitForInput(kEscWaitMs) > 0 && readAvailable(input_)) {
        d = decodeKey(input_, false);
      } else {
        d = decodeKey(input_, true);
      }
    }
    input_.erase(0, d.length);
    return d.key;
  }

  // Colour 255 is none of the enumerators, so no real cell equals these and each is drawn again.
  void invalidate() { std::fill(shadow_.begin(), shadow_.end(), Cell{0, static_cast<Colour>(255)}); }

  void redrawAfterResize() {
    if (!takeResizeSignal()) return;
    sys::screenSize(&termRows_, &termCols_);
    // The shadow keeps the screen's size, not the terminal's, so it needs no new allocation here.
    invalidate();
    if (last_ != nullptr) show(*last_);
  }

  void syncClearsAndScrolls(const Screen& screen, std::string& out) {
    // A clear makes scrolls irrelevant: the terminal is blank afterwards and the remaining text is
    // drawn anew.
    if (screen.clears() != seenClears_) {
      out += colourSequence(Colour::Standard);
      out += "\x1B[H\x1B[2J";
      std::fill(shadow_.begin(), shadow_.end(), Cell{});
    } else if (screen.scrolls() != seenScrolls_) {
      const uint64_t n = screen.scrolls() - seenScrolls_;
      // Line feeds move the right rows only if the last rows of both coincide. After as many
      // scrolls as there are rows, nothing old is left to move.
      if (termRows_ == screen.rows() && n < static_cast<uint64_t>(screen.rows())) {
        // The terminal scrolls its own content the same way: line feeds on its last row.
        appendMove(out, termRows_ - 1, 0);
        out += colourSequence(Colour::Standard);
        out += std::string(n, '\n');
        // The shadow moves with the terminal: two scrolls at 80 columns shift it by 160 cells.
        const size_t shift = static_cast<size_t>(n) * screen.cols();
        std::move(shadow_.begin() + shift, shadow_.end(), shadow_.begin());
        std::fill(shadow_.end() - shift, shadow_.end(), Cell{});
      } else {
        invalidate();
      }
    }
    seenClears_ = screen.clears();
    seenScrolls_ = screen.scrolls();
  }

  void drawChanges(const Screen& screen, std::string& out) {
    const int rows = std::min(screen.rows(), termRows_);
    const int cols = std::min(screen.cols(), termCols_);
    // Where the terminal's cursor stands after the last byte sent; -1 is unknown and forces a
    // move. Neighbouring changed cells thus need no move between them.
    int atRow = -1;
    int atCol = -1;
    Colour colour = static_cast<Colour>(255);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const Cell& cell = screen.at(r, c);
        Cell& seen = shadow_[static_cast<size_t>(r) * screen.cols() + c];
        if (cell == seen) continue;
        if (r != atRow || c != atCol) appendMove(out, r, c);
        if (cell.colour != colour) out += colourSequence(cell.colour);
        colour = cell.colour;
        appendShown(out, cell.ch);
        seen = cell;
        atRow = r;
        // After the last column terminals differ in where the cursor stands, so the next cell gets
        // an explicit move.
        atCol = c + 1 < termCols_ ? c + 1 : -1;
      }
    }
  }

  int termRows_;
  int termCols_;
  std::vector<Cell> shadow_;  // what the terminal shows, cell by cell
  uint64_t seenClears_ = 0;
  uint64_t seenScrolls_ = 0;
  uint64_t seenBells_ = 0;
  std::string input_;  // bytes read but not yet taken as keys
  bool ended_ = false;
  bool restored_ = false;
  const Screen* last_ = nullptr;
};

// Asks the terminal where its cursor is ("ESC [ row ; col R"); other bytes that arrive meanwhile
// stay in `other`.
bool queryCursor(int& row, int& col, std::string& other) {
  writeAll("\x1B[6n");
  std::string in;
  // At most 15 waits; arriving bytes use up a step too, so the total can be shorter than the
  // limit.
  for (int waited = 0; waited < kCursorReplyMs; waited += 20) {
    if (waitForInput(20) > 0 && !readAvailable(in)) break;
    const size_t start = in.find("\x1B[");
    const size_t end = start == std::string::npos ? std::string::npos : in.find('R', start);
    int r = 0;
    int c = 0;
    if (end != std::string::npos && std::sscanf(in.c_str() + start, "\x1B[%d;%dR", &r, &c) == 2) {
      row = r - 1;
      col = c - 1;
      // With "x", ESC [ 5 ; 10 R and "y" received, the place is row 4, column 9, and "xy" is kept
      // as typed input.
      other = in.substr(0, start) + in.substr(end + 1);
      return true;
    }
  }
  other = in;
  return false;
}

// Scrolls the rows that hold text (those down to the cursor's) up out of view, so that they stay
// in the terminal's history, then blanks whatever is left; the cursor ends at the top left.
void scrollOldTextAway(int row, int col, int termRows) {
  const int used = std::clamp(row + (col > 0 ? 1 : 0), 0, termRows);
  std::string out = colourSequence(Colour::Standard);
  if (used > 0) {
    appendMove(out, termRows - 1, 0);
    out += std::string(static_cast<size_t>(used), '\n');
  }
  out += "\x1B[H\x1B[J";
  writeAll(out);
}

}  // namespace

unsigned shownCodePoint(unsigned char b) {
  // Control bytes must not reach the terminal, where they would act instead of being shown. The
  // others are their own code points, as in Latin-1.
  if (b < 0x20 || (b >= 0x7F && b < 0xA0)) return '?';
  return b;
}

bool inputIsTerminal() { return sys::inputIsTerminal(); }

std::unique_ptr<ConsoleBackend> makeTerminalBackend(int& rows, int& cols, int& row, int& col) {
  if (!inputIsTerminal() || !sys::enterRawMode()) return nullptr;
  g_raw.raw = true;
  int termRows = 25;
  int termCols = 80;
  sys::screenSize(&termRows, &termCols);
  rows = std::max(termRows, 25);
  cols = std::max(termCols, 80);
  // The screens draw only the cells they change, so text that the console held before the run
  // would show through them: the run starts at the top of a blank screen (the cell console writes
  // every cell of its first screen, a terminal scrolls the old text up into its history).
  row = 0;
  col = 0;
  if (sys::cellConsole()) return makeCellBackend(systemCells(), termRows, termCols, rows, cols);

  std::string typed;
  int atRow = 0;
  int atCol = 0;
  if (queryCursor(atRow, atCol, typed)) {
    scrollOldTextAway(atRow, atCol, termRows);
  } else {
    // Without the cursor's place the old text cannot be scrolled away: the screen is cleared.
    writeAll(std::string(colourSequence(Colour::Standard)) + "\x1B[H\x1B[2J");
  }
  row = 0;
  col = 0;
  auto backend = std::make_unique<TerminalBackend>(termRows, termCols, rows, cols);
  backend->keepInput(typed);
  return backend;
}

void restoreTerminalNow() {
  // May run inside a signal handler, hence the atomic flag, fixed byte arrays and direct writes,
  // with no allocation.
  if (!g_raw.raw.exchange(false)) return;
  if (sys::cellConsole()) {  // nothing was changed but the modes
    sys::leaveRawMode();
    return;
  }
  static const char kReset[] = "\x1B[0m\x1B[?25h";
  sys::writeTerminal(kReset, sizeof kReset - 1);
  if (g_raw.shapeChanged) {
    static const char kShape[] = "\x1B[0 q";
    sys::writeTerminal(kShape, sizeof kShape - 1);
  }
  sys::leaveRawMode();
}

void waitForKeyToClose(std::string_view line) {
  if (!sys::cellConsole() || !sys::enterRawMode()) return;
  g_raw.raw = true;
  int row = 0;
  int col = 0;
  // The line starts on a fresh row unless the cursor is known to be at column 0.
  std::string text = sys::cursorPosition(&row, &col) && col == 0 ? "" : "\r\n";
  text += line;
  writeAll(text);
  sys::forgetInterrupt();
  for (bool pressed = false; !pressed;) {
    sys::KeyEvent events[16];
    const int n = sys::readKeyEvents(events, 16, -1);
    // A wait cut short by a resize goes on.
    if (n < 0 && !takeResizeSignal()) break;  // Ctrl+C or Ctrl+Break closes it too
    for (int i = 0; i < n; ++i) {
      Key key;
      if (keyFromPress(events[i], &key)) pressed = true;
    }
  }
  restoreTerminalNow();
}

int readInputByte() {
  for (;;) {
    const int b = sys::readInputByte();
    if (b != -2) return b;
    // Other interruptions, such as a resize signal, just read again.
    if (interruptSignalled()) return -2;
  }
}

void writeOutput(std::string_view bytes) { sys::writeStandardOutput(bytes.data(), bytes.size()); }

void writeError(std::string_view bytes) { sys::writeStandardError(bytes.data(), bytes.size()); }

}  // namespace av
