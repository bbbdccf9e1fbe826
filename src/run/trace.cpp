#include "run/trace.h"

namespace av {

namespace {
// Each thread that runs program steps (the program's, a pass beside it) has its own levels.
std::vector<TraceEntry>& levels() {
  thread_local std::vector<TraceEntry> active = [] {
    std::vector<TraceEntry> v;
    v.reserve(64);
    return v;
  }();
  return active;
}
}  // namespace

CallLevel::CallLevel(const char* name, int line) { levels().push_back({name, line}); }

CallLevel::~CallLevel() { levels().pop_back(); }

const std::vector<TraceEntry>& activeCallLevels() { return levels(); }

ScopedCallLevels::ScopedCallLevels(std::vector<TraceEntry> levelsInScope) : saved_(std::move(levelsInScope)) {
  levels().swap(saved_);
}

ScopedCallLevels::~ScopedCallLevels() { levels().swap(saved_); }

void markLine(int line) {
  if (!levels().empty()) levels().back().line = line;
}

}  // namespace av
