#include "run/trace.h"

namespace av {

namespace {
std::vector<TraceEntry>& levels() {
  static std::vector<TraceEntry> active = [] {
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

void markLine(int line) {
  if (!levels().empty()) levels().back().line = line;
}

}  // namespace av
