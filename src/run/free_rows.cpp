/*
 * Breaks texts into rows of a given width and keeps the lasting warnings and notes shown below the
 * program's screens. Adding a warning or setting a note only stores it; draw wraps all of them
 * anew at the screen's present width and puts them out. The number of rows drawn is kept between
 * calls, so that a shorter list blanks what a longer one left.
 */
#include "run/free_rows.h"

#include <algorithm>

namespace av {

std::vector<std::string> wrapText(std::string_view text, int width) {
  std::vector<std::string> rows;
  // A width of 0 or less counts as 1: a hard cut of 0 bytes would never shorten the text.
  const size_t w = static_cast<size_t>(std::max(width, 1));
  while (!text.empty()) {
    if (text.size() <= w) {
      rows.emplace_back(text);
      break;
    }
    // The row ends after the last "; " that fits, so that each part of a list stays whole; else
    // at the last blank that lets it end within the width; else at a hard cut.
    size_t cut = text.substr(0, w + 1).rfind("; ");
    if (cut != std::string_view::npos) cut += 1;
    // With width 10, "ab; cdefgh ij" has its "; " cut at 3, below 5, so the blank at 10 is taken
    // and the row is "ab; cdefgh".
    if (cut == std::string_view::npos || cut < w / 2) cut = text.substr(0, w + 1).find_last_of(' ');
    if (cut == std::string_view::npos || cut == 0) cut = w;
    std::string_view row = text.substr(0, cut);
    while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    rows.emplace_back(row);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return rows;
}

bool LastingLines::addWarning(std::string_view text) {
  if (std::find(warnings_.begin(), warnings_.end(), text) != warnings_.end()) return false;
  warnings_.emplace_back(text);
  return true;
}

void LastingLines::setNote(std::string_view slot, std::string_view text) {
  for (Note& note : notes_) {
    if (note.slot == slot) {
      note.text = std::string(text);
      return;
    }
  }
  notes_.push_back(Note{std::string(slot), std::string(text)});
}

void LastingLines::draw(Screen& screen) {
  const int room = kLastLastingRow - kFirstFreeRow + 1;
  std::vector<std::string> rows;
  warningsShown_ = 0;
  for (const std::string& w : warnings_) {
    for (std::string& r : wrapText(w, screen.cols())) rows.push_back(std::move(r));
    // The rows add up over the warnings: with room for 7, warnings of 3, 3 and 2 rows count as 2
    // shown.
    if (static_cast<int>(rows.size()) <= room) ++warningsShown_;
  }
  for (const Note& n : notes_) {
    for (std::string& r : wrapText(n.text, screen.cols())) rows.push_back(std::move(r));
  }
  const int shown = std::min(static_cast<int>(rows.size()), room);
  const int atRow = screen.row();
  const int atCol = screen.col();
  for (int i = 0; i < std::max(shown, drawnRows_); ++i) {
    screen.clearRow(kFirstFreeRow + i);
    if (i >= shown) continue;
    screen.setPos(kFirstFreeRow + i, 0);
    screen.put(rows[static_cast<size_t>(i)]);
  }
  screen.setPos(atRow, atCol);
  drawnRows_ = shown;
}

}  // namespace av
