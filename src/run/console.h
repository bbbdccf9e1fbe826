// Console operations of the program's steps: line output (which also feeds the capture channels),
// positioned output, the cursor, clearing the screen, input fields with the input form, the wait
// prompt, and the run settings that the capture channels and the echo use.
// Rows and columns count from 0. Texts are bytes and reach the screen unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/number.h"
#include "tablestore/text.h"

namespace av {

// Line output: CR LF, then the items with one blank between two of them.
void QOUT();
void QOUT(std::string_view item);
void QOUT(std::initializer_list<std::string_view> items);
// The items without a line break; with no items nothing at all.
void QQOUT();
void QQOUT(std::string_view item);

// Positioned output at the cursor; always to the screen, never to a capture file.
void DEVPOS(int row, int col);
void DEVOUT(std::string_view text);
void SETPOS(int row, int col);
int ROW();
int COL();
void SCROLL();  // blanks the whole screen; the cursor stays
void CLS();     // SCROLL, then SETPOS(0, 0)

// Input fields: each GET makes a field at the cursor for the variable, appends it to the pending
// fields and shows it. READMODAL runs the input form on the pending fields; CLEARGETS empties them.
void GET(Text& variable);
void GET(Number& variable, std::string_view picture);  // picture "99"
void READMODAL();
void CLEARGETS();
size_t pendingFieldCount();

// The wait prompt: line output of the prompt, then one key.
void WAIT(std::string_view prompt);

// Run settings: 8 exclusive open, 10 unique index keys, 17 console echo, 18 alternate capture on/off,
// 23 printer capture on/off ("on"/"off" in any case); 19 and 24 open (name, false) or close ("")
// the alternate and the printer file.
void SET(int setting, std::string_view value);
void SET(int setting, std::string_view name, bool additive);

// Notices the interrupt key during long processing; cheap enough for every loop turn.
void pollInterrupt();

// True when the keys came from a script (or a closed terminal) that has ended: every further key
// counts as Esc, so a question that is asked again until it gets another answer would never end.
bool keyboardEnded();

// The progress row (row 24, see run/free_rows.h): the step under way and how far it is, rows done
// of a total (0: not known). Shown on a terminal only, at most about ten times a second.
void showProgress(std::string_view phase, int64_t done, int64_t total);
// Where the screen calls of a thread go (CLS, SCROLL, QOUT, DEVOUT, SETPOS and the progress rows):
// its context's console sink, or the program's screen where it has none.
class ConsoleSink {
 public:
  virtual void lines(std::initializer_list<std::string_view> items) = 0;  // QOUT
  virtual void put(std::string_view text) = 0;                            // DEVOUT
  virtual void setPos(int row, int col) = 0;                              // SETPOS
  virtual void clear(bool home) = 0;  // SCROLL; CLS with home (the cursor to the top left)
  // A progress row; with bytes the counts are sizes.
  virtual void progress(std::string_view phase, int64_t done, int64_t total, bool bytes) = 0;

 protected:
  ~ConsoleSink() = default;  // not deleted through this: a sink has nothing to free at exit
};
// The sink of a thread beside the program's: its screen calls draw nothing and its progress rows
// go to the hook; the console stays the program thread's own.
class ProgressElsewhere final : public ConsoleSink {
 public:
  explicit ProgressElsewhere(void (*progress)(std::string_view phase, int64_t done, int64_t total))
      : progress_(progress) {}
  void lines(std::initializer_list<std::string_view>) override {}
  void put(std::string_view) override {}
  void setPos(int, int) override {}
  void clear(bool) override {}
  void progress(std::string_view phase, int64_t done, int64_t total, bool) override { progress_(phase, done, total); }

 private:
  void (*progress_)(std::string_view phase, int64_t done, int64_t total);
};
// Whether this thread's screen calls go elsewhere than the program's screen.
bool screenElsewhere();
// The same for a count of bytes, shown as sizes with the share done: "1.2 of 2.7 GB (44%)".
void showBytesProgress(std::string_view phase, int64_t done, int64_t total);

// A warning for the user, kept for the whole run: written to standard error at once and again at
// the end of the run, and shown on the free rows (wrapped at the screen's width) after every clear
// of the screen. The same text given again is not repeated. Never waits for a key; a plain function,
// so that a layer below can be handed it as a hook.
void warn(std::string_view text);
// The warnings of the run so far, in the order they came.
std::vector<std::string> lastingWarnings();
// A lasting line that is no warning (a size, a count): shown on the free rows below the warnings,
// after every clear, until the run ends; a later note of the same slot replaces it. Screen only.
void note(std::string_view slot, std::string_view text);

}  // namespace av
