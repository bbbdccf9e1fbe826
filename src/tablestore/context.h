// What each thread that runs the program's steps has of its own, in one place: the tunables it runs
// with, its work areas and their settings, its host, the store operation in progress, its quiet
// scope, its interrupt poll clock, and the run's call levels, console sink and pass beside. The
// program's thread has the program's context; a thread that runs a pass beside it installs its own
// for its scope with one scope object (ThreadContextScope below, or run/run_context.h's with the
// run's parts). Threads that install none (the writer, sorts, index writes) see the program's and
// touch none of its members.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "tablestore/store_limits.h"

namespace av {

// The tunables of a context: what the program runs with by default, smaller in tests that reach
// every path with a few records, and different in two contexts of one process.
struct Options {
  // The bytes the store may use at once; 0: a quarter of physical memory, at least 64 MB and at
  // most 1 GB (see memory_budget.h).
  uint64_t memoryBudget = 0;
  // The largest index file written; 0: the 4 GiB that the NTX layout addresses.
  uint64_t ntxByteLimit = 0;
  // The tables' buffers and caches; a table takes the limits of its context when it is opened.
  StoreLimits storeLimits;
  // The text of the consecutive citation matrix lines made at once; 0: 512 KB.
  size_t matrixGroupBytes = 0;
};

struct StoreHost;
struct WorkSession;   // the work areas and their settings (store.cpp)
struct CallLevels;    // run/trace.h
class ConsoleSink;    // run/console.h
struct PassOnThread;  // run/pass_beside.cpp

struct ThreadContext {
  Options options;
  WorkSession* session = nullptr;     // nullptr: the program's work areas
  const StoreHost* host = nullptr;    // nullptr: the program's host (installStoreHost)
  const char* operation = nullptr;    // the store operation in progress, named in its errors
  bool quiet = false;                 // errors are answered Default without asking
  unsigned interruptChecks = 0;       // calls of checkInterrupt, the clock read every eighth
  std::chrono::steady_clock::time_point lastPoll{};
  CallLevels* levels = nullptr;       // nullptr: the program's
  ConsoleSink* console = nullptr;     // nullptr: the program's screen
  PassOnThread* pass = nullptr;       // the pass beside the program's thread that this thread runs
};

// The program's context; never destroyed (it has nothing to destroy), so that what runs at exit
// still has it.
extern ThreadContext g_programContext;

// The calling thread's context: the one thread-local variable above the platform, beside the
// writer's job buffers (io/write_behind.cpp), which the writer thread lends without a context.
inline thread_local ThreadContext* t_threadContext = &g_programContext;

inline ThreadContext& threadContext() { return *t_threadContext; }
inline const Options& options() { return t_threadContext->options; }

// A context of the calling thread's own for the scope, with the given options, fresh work areas
// and settings, and the given host (none given: the host of the context before); the run layer's
// members (call levels, console sink, pass) are the caller's to set through context(). At its end the host is gone, the
// scope's tables are closed quietly and the context before is back. While any lives, a table that a work area of
// another thread has open can be opened too (the process has it locked).
class ThreadContextScope {
 public:
  explicit ThreadContextScope(const Options& options);
  ThreadContextScope(const Options& options, const StoreHost& host);
  ~ThreadContextScope();
  ThreadContextScope(const ThreadContextScope&) = delete;
  ThreadContextScope& operator=(const ThreadContextScope&) = delete;

  ThreadContext& context() { return context_; }

 private:
  struct Own;
  Own* own_;
  ThreadContext context_;
  ThreadContext* saved_;
};

}  // namespace av
