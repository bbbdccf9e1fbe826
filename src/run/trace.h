// Call levels for the "Called from" and "Cancelled at" lines: each program function opens one
// with AV_CALL("NAME"), which records the function's name and line until the function returns.
#pragma once

#include <string>
#include <vector>

namespace av {

class CallLevel {
 public:
  CallLevel(const char* name, int line);
  ~CallLevel();
  CallLevel(const CallLevel&) = delete;
  CallLevel& operator=(const CallLevel&) = delete;
};

struct TraceEntry {
  const char* name;
  int line;
};

// The call levels of a thread that runs a pass, which its context points at (see
// tablestore/context.h); the program's thread keeps its own.
struct CallLevels {
  std::vector<TraceEntry> entries;
};

// The active call levels, outermost (MAIN) first.
const std::vector<TraceEntry>& activeCallLevels();

// The calling thread's call levels are the given ones for the scope: a pass run on another thread
// starts from the levels that started it, and its errors are answered with its own levels in view.
// The levels of the scope live in this object; the ones before come back at its end.
class ScopedCallLevels {
 public:
  explicit ScopedCallLevels(std::vector<TraceEntry> levelsInScope);
  ~ScopedCallLevels();
  ScopedCallLevels(const ScopedCallLevels&) = delete;
  ScopedCallLevels& operator=(const ScopedCallLevels&) = delete;

 private:
  CallLevels inScope_;
  CallLevels* saved_;
};

// Moves the innermost call level's line to the given one (AV_AT() marks the current line), so
// that a trace names the step that was running, not only the function's first line.
void markLine(int line);

}  // namespace av

#define AV_CALL_CONCAT2(a, b) a##b
#define AV_CALL_CONCAT(a, b) AV_CALL_CONCAT2(a, b)
#define AV_CALL(name) ::av::CallLevel AV_CALL_CONCAT(avCallLevel_, __LINE__)(name, __LINE__)
#define AV_AT() ::av::markLine(__LINE__)
