// A context of the calling thread's own with the run's parts in it as well: call levels that start
// from the given ones, and the given console sink (none: the program's screen). A pass on a thread
// beside the program's, or a whole import on a thread of its own, gets its context with one.
#pragma once

#include <vector>

#include "run/console.h"
#include "run/trace.h"
#include "tablestore/context.h"
#include "tablestore/host.h"

namespace av {

class RunContextScope {
 public:
  RunContextScope(const Options& options, const StoreHost& host, std::vector<TraceEntry> startedFrom,
                  ConsoleSink* console)
      : levels_{std::move(startedFrom)}, scope_(options, host) {
    levels_.entries.reserve(64);
    scope_.context().levels = &levels_;
    scope_.context().console = console;
  }
  RunContextScope(const RunContextScope&) = delete;
  RunContextScope& operator=(const RunContextScope&) = delete;

  ThreadContext& context() { return scope_.context(); }

 private:
  CallLevels levels_;
  ThreadContextScope scope_;  // last: its end closes the tables while the levels are in place
};

}  // namespace av
