// The back end of a console of cells (the Windows console) on a fake console: what it shows is
// the screen model cell for cell, only changed cells are written again, and key presses become the
// keys of the one key table.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "run/runtime.h"
#include "run/terminal.h"

namespace av {
namespace {

// Checks the back end made by makeCellBackend against a console held in memory, which keeps
// characters and colours as flat arrays, row after row. A test hands the device over by unique_ptr
// and, where it looks at the cells later, keeps a plain reference that is good only while the back
// end lives. A Screen is filled, show or restore carries it to the device, and the arrays, cursor
// and counters are then compared. Key tests go the other way: queued batches of presses come out
// as keys. The last test needs no device and checks windowStaysOpen by itself.
struct FakeCells : CellDevice {
  FakeCells(int rows, int cols, std::deque<std::vector<sys::KeyEvent>> presses = {})
      : rows_(rows),
        cols_(cols),
        chars(static_cast<size_t>(rows * cols), ' '),
        colours(static_cast<size_t>(rows * cols), 0),
        presses_(std::move(presses)) {}

  bool size(int& rows, int& cols) override {
    rows = rows_;
    cols = cols_;
    return true;
  }
  // A run has to stay within one row: on 80 columns, column 78 with two cells passes and with
  // three fails. A failed ASSERT returns before anything is stored, so an overlong run does not
  // spill into the next row.
  void write(int row, int col, const unsigned short* ch, const unsigned char* colour, size_t n) override {
    ASSERT_LE(col + static_cast<int>(n), cols_);
    ASSERT_LT(row, rows_);
    for (size_t i = 0; i < n; ++i) {
      chars[static_cast<size_t>(row * cols_ + col) + i] = ch[i];
      colours[static_cast<size_t>(row * cols_ + col) + i] = colour[i];
    }
    // Counts cells handed over, whether or not their content differs, so needless rewriting shows
    // up here.
    written += n;
  }
  void cursor(int row, int col) override {
    cursorRow = row;
    cursorCol = col;
  }
  void cursorShape(bool on) override { insert = on; }
  void beep() override { ++beeps; }
  // One call hands out one whole batch, which lets a test decide which presses arrive together. An
  // empty queue gives 0 at once.
  int readKeys(sys::KeyEvent* into, size_t n, int) override {
    if (presses_.empty()) return 0;
    std::vector<sys::KeyEvent> batch = presses_.front();
    presses_.pop_front();
    EXPECT_LE(batch.size(), n);
    for (size_t i = 0; i < batch.size(); ++i) into[i] = batch[i];
    return static_cast<int>(batch.size());
  }
  // Only collected: line breaks sent this way do not scroll the cells.
  void text(std::string_view bytes) override { lines += bytes; }

  // Trailing blanks are cut. On a blank row the search gives npos, and npos + 1 wraps to 0, so the
  // result is empty.
  std::u16string row(int r) const {
    std::u16string s(chars.begin() + r * cols_, chars.begin() + (r + 1) * cols_);
    return s.substr(0, s.find_last_not_of(u' ') + 1);
  }
  unsigned char colourAt(int r, int c) const { return colours[static_cast<size_t>(r * cols_ + c)]; }

  int rows_;
  int cols_;
  std::u16string chars;
  std::vector<unsigned char> colours;
  std::deque<std::vector<sys::KeyEvent>> presses_;
  size_t written = 0;
  // No real position is -1, so a cursor that was never placed cannot pass for one at 0.
  int cursorRow = -1;
  int cursorCol = -1;
  bool insert = false;
  int beeps = 0;
  std::string lines;
};

std::u16string wide(const std::string& s) {
  std::u16string w;
  // Going through unsigned char keeps 0xE9 as U+00E9; a signed char would be sign-extended to
  // 0xFFE9.
  for (unsigned char b : s) w += static_cast<char16_t>(b);
  return w;
}

TEST(CellConsole, ShowsTheModelCellForCellAndWritesOnlyWhatChanged) {
  auto device = std::make_unique<FakeCells>(25, 80);
  FakeCells& cells = *device;
  auto backend = makeCellBackend(std::move(device), 25, 80, 25, 80);
  Screen screen(25, 80);
  screen.write("\r\nThe program writes a network");
  screen.setPos(16, 3);
  screen.put("in .dbf files?  (Y/N) ");
  // The 22 characters before it fill columns 3 to 24, so the answer stands at 25 and the cursor
  // ends at 26.
  screen.put("Y", Colour::Field);
  backend->show(screen);
  EXPECT_EQ(cells.row(1), u"The program writes a network");
  EXPECT_EQ(cells.row(16), u"   in .dbf files?  (Y/N) Y");
  EXPECT_EQ(cells.colourAt(16, 25), static_cast<unsigned char>(Colour::Field));
  EXPECT_EQ(cells.colourAt(16, 24), static_cast<unsigned char>(Colour::Standard));
  EXPECT_EQ(cells.cursorRow, 16);
  EXPECT_EQ(cells.cursorCol, 26);

  // Starts the count afresh, so that it covers the second show alone.
  cells.written = 0;
  screen.setPos(16, 25);
  screen.put("n", Colour::Field);
  // The bell must reach the device as a beep and take no cell, or the count below would be 2.
  screen.write("\a");
  backend->show(screen);
  EXPECT_EQ(cells.written, 1u);
  EXPECT_EQ(cells.row(16), u"   in .dbf files?  (Y/N) n");
  EXPECT_EQ(cells.beeps, 1);

  // Control bytes show as "?", bytes 160-255 as Latin-1; a scroll moves every row.
  screen.setPos(24, 0);
  // The line break on the bottom row scrolls the model by one: this text ends on row 23 and the
  // question moves from 16 to 15.
  screen.write(std::string("a\x01\xE9\x85") + "\r\nlast");
  backend->show(screen);
  for (int r = 0; r < 25; ++r) {
    SCOPED_TRACE(r);
    std::string want = screen.rowText(r);
    for (char& c : want) {
      // With a signed char, 0xE9 would be negative, count as below 0x20 and wrongly become "?".
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || (b >= 0x7F && b < 0xA0)) c = '?';
    }
    EXPECT_EQ(cells.row(r), wide(want));
  }
  EXPECT_EQ(cells.row(23), u"a?\u00E9?");
  EXPECT_EQ(cells.row(15), u"   in .dbf files?  (Y/N) n");
}

// Text that the console held before the run does not show through the first screen's blanks.
TEST(CellConsole, FirstScreenIsWrittenOverWhatTheConsoleHeld) {
  auto device = std::make_unique<FakeCells>(25, 80);
  FakeCells& cells = *device;
  std::fill(cells.chars.begin(), cells.chars.end(), u'x');
  auto backend = makeCellBackend(std::move(device), 25, 80, 25, 80);
  Screen screen(25, 80);
  screen.setPos(15, 3);
  screen.put("Do you have the data already organized ");
  backend->show(screen);
  for (int r = 0; r < 25; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(cells.row(r), r == 15 ? u"   Do you have the data already organized" : u"");
  }
}

TEST(CellConsole, ASmallerConsoleShowsTheTopLeftOfTheModel) {
  auto device = std::make_unique<FakeCells>(20, 60);
  FakeCells& cells = *device;
  // The device's size comes first, then the model's.
  auto backend = makeCellBackend(std::move(device), 20, 60, 25, 80);
  Screen screen(25, 80);
  screen.setPos(22, 70);
  screen.put("unseen");
  screen.setPos(3, 55);
  // Columns 55 to 59 hold only "cut a". The model's cursor goes on to column 70 and is held at 59,
  // the last one shown.
  screen.put("cut at the edge");
  backend->show(screen);
  EXPECT_EQ(cells.row(3), std::u16string(55, u' ') + u"cut a");
  EXPECT_EQ(cells.cursorRow, 3);
  EXPECT_EQ(cells.cursorCol, 59);
}

TEST(CellConsole, KeyPressesBecomeKeysAndModifiersAloneAreNone) {
  const sys::KeyEvent shift{0x10, 0, false, false, true};
  const sys::KeyEvent shiftTab{0x09, '\t', false, false, true};
  const sys::KeyEvent n{0x4E, 'n'};
  const sys::KeyEvent alt{0x12, 0, false, true};
  const sys::KeyEvent altC{0x43, 'c', false, true};
  auto backend = makeCellBackend(
      std::make_unique<FakeCells>(25, 80, std::deque<std::vector<sys::KeyEvent>>{{shift, shiftTab}, {n}}), 25, 80, 25,
      80);
  EXPECT_EQ(backend->readKey(), (Key{KeyCode::ShiftTab, 0}));
  EXPECT_EQ(backend->readKey(), (Key{KeyCode::Char, 'n'}));

  // Alt+C lies in the second batch, behind a letter and a lone Alt, so one call must look past
  // both. The queue is then empty, which must not count as the end of input.
  auto typedAhead = makeCellBackend(
      std::make_unique<FakeCells>(25, 80, std::deque<std::vector<sys::KeyEvent>>{{n, alt}, {altC}}), 25, 80, 25, 80);
  EXPECT_TRUE(typedAhead->interruptTyped());
  EXPECT_FALSE(typedAhead->inputEnded());
}

TEST(CellConsole, RestoreLeavesTheCursorUnderWhatIsShown) {
  // With text on row 24 there is no row below, so a line break is written and the cursor stays on
  // 24.
  struct Case {
    int lastRow;        // the lowest row with text
    int cursorRow;      // where the cursor ends
    std::string lines;  // line breaks the console writes itself
  } cases[] = {{15, 16, ""}, {23, 24, ""}, {24, 24, "\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastRow);
    auto device = std::make_unique<FakeCells>(25, 80);
    FakeCells& cells = *device;
    auto backend = makeCellBackend(std::move(device), 25, 80, 25, 80);
    Screen screen(25, 80);
    screen.setPos(c.lastRow, 3);
    screen.put("Please, wait.");
    // The cursor is put far from the text, so that a restore going by the cursor instead of the
    // lowest text would end on row 3 and fail.
    screen.setPos(2, 0);
    backend->insertMode(true);
    EXPECT_TRUE(cells.insert);
    backend->restore(screen);
    EXPECT_EQ(cells.cursorRow, c.cursorRow);
    EXPECT_EQ(cells.cursorCol, 0);
    EXPECT_EQ(cells.lines, c.lines);
    EXPECT_FALSE(cells.insert);
    EXPECT_EQ(cells.row(c.lastRow), u"   Please, wait.");
  }
}

// The window stays open at the end only when a person watches a console that is the process's own.
TEST(CellConsole, WindowStaysOpenOnlyForAConsoleOfItsOwn) {
  struct Case {
    unsigned processes;
    bool interactive;
    bool stays;
  } cases[] = {
      {1, true, true},                       // a double click: the console was opened for the program
      {2, true, false},                      // a Command Prompt or a script shares its console
      {3, true, false},  {1, false, false},  // piped input: the scripted back end
      {0, false, false},                     // no console at all (POSIX)
      {0, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowStaysOpen(c.processes, c.interactive), c.stays) << c.processes << " " << c.interactive;
  }
}

}  // namespace
}  // namespace av
