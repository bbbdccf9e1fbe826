/*
 * Holds the screen as plain data that back ends read. write() interprets control bytes and can
 * move down through lineFeed(), while put() stays within the cursor's row. Both set cells at the
 * cursor and raise changes_, and a back end compares that count with the one it last saw. Cursor
 * moves alone do not raise it.
 */
#include "run/screen.h"

#include <algorithm>

namespace av {

namespace {
constexpr unsigned char kCR = 13;
constexpr unsigned char kLF = 10;
constexpr unsigned char kBEL = 7;
constexpr unsigned char kBS = 8;
}  // namespace

Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), cells_(static_cast<size_t>(rows_) * cols_) {}

void Screen::setPos(int row, int col) {
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::max(col, 0);
}

void Screen::write(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case kCR:
        col_ = 0;
        break;
      case kLF:
        lineFeed();
        break;
      case kBEL:
        ++bells_;
        break;
      case kBS:
        // From beyond the edge the cursor comes back to the last column: with 80 columns, both 80
        // and 95 become 79.
        if (col_ > 0) col_ = std::min(col_, cols_) - 1;
        break;
      default:
        // The wrap waits for the next byte. A text of exactly 80 bytes leaves the column at 80, so
        // a CR LF after it moves down one row, not two.
        if (col_ >= cols_) lineFeed();
        cells_[index(row_, col_)] = Cell{b, Colour::Standard};
        ++col_;
        ++changes_;
        break;
    }
  }
}

void Screen::put(std::string_view text, Colour colour) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int64_t c = static_cast<int64_t>(col_) + static_cast<int64_t>(i);
    if (c >= cols_) break;
    cells_[index(row_, static_cast<int>(c))] = Cell{static_cast<unsigned char>(text[i]), colour};
  }
  if (!text.empty()) ++changes_;
  // The cap at 2^30 keeps repeated puts beyond the edge from overflowing the int column.
  col_ = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(col_) + text.size(), 1 << 30));
}

void Screen::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  ++changes_;
  ++clears_;
}

void Screen::clearRow(int row, int from) {
  if (row < 0 || row >= rows_) return;
  for (int c = std::max(from, 0); c < cols_; ++c) cells_[index(row, c)] = Cell{};
  ++changes_;
}

std::string Screen::rowText(int row) const {
  std::string s(cols_, ' ');
  for (int c = 0; c < cols_; ++c) s[c] = static_cast<char>(at(row, c).ch);
  // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole string goes.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

int Screen::lastShownRow(int visibleRows) const {
  for (int r = std::min(rows_, visibleRows) - 1; r > row_; --r) {
    if (!rowText(r).empty()) return r;
  }
  return row_;
}

std::string Screen::text() const {
  int last = rows_ - 1;
  while (last >= 0 && rowText(last).empty()) --last;
  std::string out;
  for (int r = 0; r <= last; ++r) out += rowText(r) + '\n';
  return out;
}

Screen::Snapshot Screen::snapshot() const { return Snapshot{cells_, row_, col_}; }

void Screen::restore(const Snapshot& s) {
  if (s.cells.size() == cells_.size()) cells_ = s.cells;
  row_ = s.row;
  col_ = s.col;
  ++changes_;
}

std::vector<std::string> Screen::takeScrolledRows() {
  std::vector<std::string> rows;
  rows.swap(scrolled_);
  return rows;
}

void Screen::lineFeed() {
  col_ = 0;
  if (row_ + 1 < rows_) {
    ++row_;
  } else {
    scrollUp();
  }
}

void Screen::scrollUp() {
  // The top row has to be copied before the move below overwrites it.
  if (keepScrolled_) scrolled_.push_back(rowText(0));
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), Cell{});
  ++scrolls_;
  ++changes_;
}

}  // namespace av
