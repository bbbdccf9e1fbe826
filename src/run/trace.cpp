#include "run/trace.h"

#include "tablestore/context.h"

namespace av {

namespace {

// The program's thread keeps its levels here, in static storage (freed at exit, with the other
// statics). A thread that runs a pass opens its own with ScopedCallLevels, which its function owns;
// its context holds only a pointer, so that the thread's end frees nothing.
std::vector<TraceEntry>& programLevels() {
  static std::vector<TraceEntry> levels = [] {
    std::vector<TraceEntry> v;
    v.reserve(64);
    return v;
  }();
  return levels;
}

std::vector<TraceEntry>& levels() {
  CallLevels* own = threadContext().levels;
  return own != nullptr ? own->entries : programLevels();
}

}  // namespace

CallLevel::CallLevel(const char* name, int line) { levels().push_back({name, line}); }

CallLevel::~CallLevel() { levels().pop_back(); }

const std::vector<TraceEntry>& activeCallLevels() { return levels(); }

ScopedCallLevels::ScopedCallLevels(std::vector<TraceEntry> levelsInScope)
    : inScope_{std::move(levelsInScope)}, saved_(threadContext().levels) {
  inScope_.entries.reserve(64);
  threadContext().levels = &inScope_;
}

ScopedCallLevels::~ScopedCallLevels() { threadContext().levels = saved_; }

void markLine(int line) {
  std::vector<TraceEntry>& active = levels();
  if (!active.empty()) active.back().line = line;
}

}  // namespace av
