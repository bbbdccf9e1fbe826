// The screen rows below the program's screens, which no screen of the run addresses (rows 0-16 are
// theirs; the screen has at least 25 rows), and what each one shows:
//
//   rows 17-23  lasting lines: the run's warnings in the order they came, then its notes in the
//               order their slots were first used; each text is wrapped at the screen's width onto
//               as many rows as it needs. Rows past 23 are not shown (warnings also reach standard
//               error). They are drawn again after every clear of the screen, until the run ends.
//   row 24      the progress row: the step under way and how far it is; cleared at a normal end.
//
// While the error box is open, a hint for its message may stand on the first free row under it
// (the box restores the screen, hint included, when it closes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/screen.h"

namespace av {

constexpr int kFirstFreeRow = 17;
constexpr int kLastLastingRow = 23;
constexpr int kProgressRow = 24;

// The text in rows of at most `width` bytes, broken after a "; " in the second half of a row, else
// at blanks; a word longer than a row is cut.
// An empty text gives no rows.
std::vector<std::string> wrapText(std::string_view text, int width);

// The warnings and notes of a run and the rows they take.
class LastingLines {
 public:
  // Adds a warning; false (and nothing changes) when the same text was given before.
  bool addWarning(std::string_view text);
  // Sets the note of a slot (e.g. "export size"), replacing the slot's earlier text.
  void setNote(std::string_view slot, std::string_view text);
  const std::vector<std::string>& warnings() const { return warnings_; }
  // How many of the warnings, from the first, the last draw showed with all their rows.
  size_t warningsShown() const { return warningsShown_; }

  // Draws the lines from row 17 on and blanks the rows that an earlier draw used and this one
  // does not; rows it never used are left alone.
  void draw(Screen& screen);

 private:
  struct Note {
    std::string slot;
    std::string text;
  };
  std::vector<std::string> warnings_;
  std::vector<Note> notes_;
  int drawnRows_ = 0;
  size_t warningsShown_ = 0;
};

}  // namespace av
