// The back end of a console that is a grid of cells with key events (the Windows console): the
// same screen model as on a terminal, drawn by writing the cells that changed, and key events
// turned into the same keys that a terminal's bytes decode to.
#include <algorithm>
#include <deque>
#include <vector>

#include "platform/console.h"
#include "run/signals.h"
#include "run/terminal.h"

namespace av {

namespace {

class CellBackend : public ConsoleBackend {
 public:
  CellBackend(std::unique_ptr<CellDevice> device, int termRows, int termCols, int rows, int cols)
      : device_(std::move(device)),
        termRows_(termRows),
        termCols_(termCols),
        shadow_(static_cast<size_t>(rows) * static_cast<size_t>(cols)) {
    invalidate();  // the first screen is written whole, over what the console held before
  }

  Key readKey() override {
    for (;;) {
      if (interruptSignalled()) return Key{KeyCode::CtrlC, 0};
      if (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
      }
      if (takeKeys(-1) < 0) redrawAfterResize();
    }
  }

  void show(const Screen& screen) override {
    last_ = &screen;
    if (restored_) return;
    if (screen.bells() != seenBells_) device_->beep();
    seenBells_ = screen.bells();
    // A clear or a scroll moves everything: every cell is written, also over text that was on the
    // console before the run.
    if (screen.clears() != seenClears_ || screen.scrolls() != seenScrolls_) invalidate();
    seenClears_ = screen.clears();
    seenScrolls_ = screen.scrolls();
    const int rows = std::min(screen.rows(), termRows_);
    const int cols = std::min(screen.cols(), termCols_);
    if (!shownOnce_) markEveryCell(rows, cols);
    for (int r = 0; r < rows; ++r) {
      Cell* seen = &shadow_[static_cast<size_t>(r) * static_cast<size_t>(screen.cols())];
      int first = 0;
      while (first < cols && screen.at(r, first) == seen[first]) ++first;
      if (first == cols) continue;
      int end = cols;
      while (screen.at(r, end - 1) == seen[end - 1]) --end;
      chars_.clear();
      colours_.clear();
      for (int c = first; c < end; ++c) {
        const Cell& cell = screen.at(r, c);
        chars_.push_back(static_cast<unsigned short>(shownCodePoint(cell.ch)));
        colours_.push_back(static_cast<unsigned char>(cell.colour));
        seen[c] = cell;
      }
      device_->write(r, first, chars_.data(), colours_.data(), chars_.size());
    }
    device_->cursor(std::min(screen.row(), termRows_ - 1), std::min(screen.col(), termCols_ - 1));
  }

  bool interruptTyped() override {
    if (interruptSignalled()) return true;
    while (takeKeys(0) > 0) {
    }
    return std::any_of(keys_.begin(), keys_.end(), [](const Key& k) { return k.isInterrupt(); });
  }

  bool showsProgress() const override { return true; }
  bool interactive() const override { return true; }

  // Standard error may have landed anywhere on the console: everything is drawn again.
  void errorWritten() override { invalidate(); }

  void insertMode(bool on) override { device_->cursorShape(on); }

  void restore(Screen& screen) override {
    if (restored_) return;
    show(screen);
    // The cursor on the row below everything shown, where the messages that follow belong.
    const int last = screen.lastShownRow(termRows_);
    if (last + 1 < termRows_) {
      device_->cursor(last + 1, 0);
    } else {
      device_->cursor(termRows_ - 1, 0);
      device_->text("\r\n");
    }
    device_->cursorShape(false);
    restoreTerminalNow();
    restored_ = true;
  }

 private:
  // Takes the key presses there are, waiting up to timeoutMs: the count, 0 after the timeout, -1
  // after an interrupt or a resize.
  int takeKeys(int timeoutMs) {
    sys::KeyEvent events[64];
    const int n = device_->readKeys(events, 64, timeoutMs);
    for (int i = 0; i < n; ++i) {
      Key key;
      if (keyFromPress(events[i], &key)) keys_.push_back(key);
    }
    return n;
  }

  void invalidate() { std::fill(shadow_.begin(), shadow_.end(), Cell{0, static_cast<Colour>(255)}); }

  // A console that draws on a terminal only the cells it knows to change (wine's) does not know the
  // text the terminal held before the run: every cell is first set to a NUL, which shows as a blank,
  // so that the first screen's blanks are changes too and are drawn over that text.
  void markEveryCell(int rows, int cols) {
    shownOnce_ = true;
    chars_.assign(static_cast<size_t>(cols), 0);
    colours_.assign(static_cast<size_t>(cols), static_cast<unsigned char>(Colour::Standard));
    for (int r = 0; r < rows; ++r) device_->write(r, 0, chars_.data(), colours_.data(), chars_.size());
  }

  void redrawAfterResize() {
    if (!takeResizeSignal()) return;
    device_->size(termRows_, termCols_);
    invalidate();
    if (last_ != nullptr) show(*last_);
  }

  std::unique_ptr<CellDevice> device_;
  int termRows_;
  int termCols_;
  std::vector<Cell> shadow_;  // what the console shows, cell by cell
  std::vector<unsigned short> chars_;
  std::vector<unsigned char> colours_;
  uint64_t seenBells_ = 0;
  uint64_t seenClears_ = 0;
  uint64_t seenScrolls_ = 0;
  std::deque<Key> keys_;  // pressed but not yet taken
  bool restored_ = false;
  bool shownOnce_ = false;
  const Screen* last_ = nullptr;
};

// The system's cell console.
class SystemCells : public CellDevice {
 public:
  bool size(int& rows, int& cols) override { return sys::screenSize(&rows, &cols); }
  void write(int row, int col, const unsigned short* chars, const unsigned char* colours, size_t n) override {
    sys::writeCells(row, col, chars, colours, n);
  }
  void cursor(int row, int col) override { sys::placeCursor(row, col); }
  void cursorShape(bool insert) override { sys::cursorShape(insert); }
  void beep() override { sys::beep(); }
  int readKeys(sys::KeyEvent* into, size_t n, int timeoutMs) override { return sys::readKeyEvents(into, n, timeoutMs); }
  void text(std::string_view bytes) override { sys::writeTerminal(bytes.data(), bytes.size()); }
};

}  // namespace

std::unique_ptr<ConsoleBackend> makeCellBackend(std::unique_ptr<CellDevice> device, int termRows, int termCols,
                                                int rows, int cols) {
  return std::make_unique<CellBackend>(std::move(device), termRows, termCols, rows, cols);
}

std::unique_ptr<CellDevice> systemCells() { return std::make_unique<SystemCells>(); }

}  // namespace av
