// The screen model: a grid of cells (a byte and a colour) with a cursor. Line output, positioned
// output and clearing act on this value; the back ends only show it. Tests compare it directly.
//
// Line output (write) gives CR, LF, BEL and backspace their meaning, wraps past the last column
// and scrolls below the last row. Positioned output (put) shows every byte as it is and cuts at
// the last column. The cursor column may stand past the last column (after put, or after a write
// that filled the row); the next byte of line output then continues at column 0 of the next row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace av {

enum class Colour : uint8_t {
  Standard,   // white on black
  Field,      // black on white: input fields
  Box,        // white on red: the error box
  Highlight,  // white on blue: the chosen button of the error box
};

struct Cell {
  unsigned char ch = ' ';
  Colour colour = Colour::Standard;
  bool operator==(const Cell& o) const { return ch == o.ch && colour == o.colour; }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

class Screen {
 public:
  // The cells and the cursor, e.g. to put back what an error box covered.
  struct Snapshot {
    std::vector<Cell> cells;
    int row = 0;
    int col = 0;
  };

  Screen(int rows = 25, int cols = 80);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int row() const { return row_; }
  int col() const { return col_; }
  // Moves the cursor; the row is kept within the screen, a negative column becomes 0.
  void setPos(int row, int col);

  // Line output of bytes at the cursor in the standard colour.
  void write(std::string_view bytes);
  // Positioned output: bytes into the cursor's row from the cursor on, cut at the last column;
  // the cursor ends at its column plus the text's length.
  void put(std::string_view text, Colour colour = Colour::Standard);
  // Blank cells in the standard colour everywhere; the cursor stays.
  void clear();
  // Blanks one row from column `from` to its end; the cursor stays.
  void clearRow(int row, int from = 0);

  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  // The row's bytes without trailing blanks.
  std::string rowText(int row) const;
  // The lowest row, of the first `visibleRows`, that holds text or the cursor: the row under it is
  // where the messages that follow the program's screens belong.
  int lastShownRow(int visibleRows) const;
  // Every row's text with a line feed after each; blank rows at the end are left out.
  std::string text() const;

  Snapshot snapshot() const;
  void restore(const Snapshot& s);

  // Counters that tell a back end what happened since it last looked.
  uint64_t changes() const { return changes_; }  // every change of a cell
  uint64_t clears() const { return clears_; }    // every clear()
  uint64_t scrolls() const { return scrolls_; }  // rows scrolled off the top
  uint64_t bells() const { return bells_; }      // BEL bytes written

  // When set, rows scrolled off the top are kept (as rowText) until taken.
  void keepScrolledRows(bool keep) { keepScrolled_ = keep; }
  std::vector<std::string> takeScrolledRows();

 private:
  size_t index(int row, int col) const { return static_cast<size_t>(row) * cols_ + col; }
  void lineFeed();
  void scrollUp();

  int rows_;
  int cols_;
  int row_ = 0;
  int col_ = 0;
  std::vector<Cell> cells_;
  uint64_t changes_ = 0;
  uint64_t clears_ = 0;
  uint64_t scrolls_ = 0;
  uint64_t bells_ = 0;
  bool keepScrolled_ = false;
  std::vector<std::string> scrolled_;
};

}  // namespace av
