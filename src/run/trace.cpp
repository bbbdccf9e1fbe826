#include "run/trace.h"

namespace av {

namespace {

// The program's thread keeps its levels here, in static storage (freed at exit, with the other
// statics). A thread that runs a pass opens its own with ScopedCallLevels, which its function owns;
// the thread itself holds only a pointer, so that its end frees nothing.
std::vector<TraceEntry>& programLevels() {
  static std::vector<TraceEntry> levels = [] {
    std::vector<TraceEntry> v;
    v.reserve(64);
    return v;
  }();
  return levels;
}

thread_local std::vector<TraceEntry>* t_levels = nullptr;

std::vector<TraceEntry>& levels() { return t_levels != nullptr ? *t_levels : programLevels(); }

}  // namespace

CallLevel::CallLevel(const char* name, int line) { levels().push_back({name, line}); }

CallLevel::~CallLevel() { levels().pop_back(); }

const std::vector<TraceEntry>& activeCallLevels() { return levels(); }

ScopedCallLevels::ScopedCallLevels(std::vector<TraceEntry> levelsInScope)
    : inScope_(std::move(levelsInScope)), saved_(t_levels) {
  inScope_.reserve(64);
  t_levels = &inScope_;
}

ScopedCallLevels::~ScopedCallLevels() { t_levels = saved_; }

void markLine(int line) {
  std::vector<TraceEntry>& active = levels();
  if (!active.empty()) active.back().line = line;
}

}  // namespace av
