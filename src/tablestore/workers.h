// The one owner of the program's threads: every worker of the process (sort parts, index-file
// writes, matrix lines, a pass beside the program's thread, the maps' placing, the writer) starts
// here, so that signals, the budget of cores and the way an exception comes back live in one place.
//
// Signals: a worker takes none but the faults it causes itself; the console's handlers run on the
// program's own thread.
//
// Budget: the process may keep as many workers busy at once as it has cores beside the program's
// thread (usableCores() - 1), and two on two or three cores (none on one). Each worker takes one core
// from its start until its function returns; the writer takes one for its life where the budget has
// three or more and one is free (it must run even when none is; on fewer cores it shares them). When the
// budget is spent, start() runs the function at once on the caller's thread and tryStart() starts
// nothing, so a worker that starts workers never waits for a core and never oversubscribes.
//
// Exceptions: a function's exception is kept in its task and rethrown by join(), on the joining
// thread, whether it ran on a worker or inline.
//
//   Task part = workers().start(WorkerKind::sort, [&] { std::sort(lo, mid); });
//   std::sort(mid, hi);
//   part.join();  // rethrows what the part threw
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace av {

enum class WorkerKind { sort, indexWrite, matrixLines, pass, map, writer };

// Work given to the owner: on a worker, or done inline. An empty task has no work.
class Task {
 public:
  Task() = default;
  // Waits for the work if it still runs; an exception not taken by join() is dropped.
  ~Task();
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  bool empty() const { return state_ == nullptr; }
  // True once the work has returned (at once for work done inline, and for an empty task).
  bool done() const;
  // Waits at most `limit`; true once the work has returned.
  bool waitFor(std::chrono::milliseconds limit) const;
  // Waits for the work and rethrows its exception. On the task's own worker (an exit that comes
  // there) it waits for nothing.
  void join();

  struct State;

 private:
  friend class Workers;
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Workers {
 public:
  // Starts fn on a worker when a core is free; else runs it on the caller's thread before returning.
  Task start(WorkerKind kind, std::function<void()> fn);
  // Starts fn on a worker when a core is free; else an empty task, and fn is not run.
  Task tryStart(WorkerKind kind, std::function<void()> fn);
  // A worker that serves the whole run (the writer): always on a thread of its own, taking a core
  // of the budget where the budget has three or more and one is free.
  Task startLongLived(WorkerKind kind, std::function<void()> fn);

  // The cores the workers may take at once, and those free now.
  unsigned budget() const;
  unsigned freeCores() const;

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  bool takeCore();
  void giveCore();
  Task launch(WorkerKind kind, std::function<void()> fn, bool charged);
};

// The process's owner of threads; it outlives every worker.
Workers& workers();

// For tests: the budget is `cores` for the scope (0: none free, so start() runs inline), then the
// system's again. REQUIRES: no worker runs while it changes.
class ScopedWorkerBudget {
 public:
  explicit ScopedWorkerBudget(unsigned cores);
  ~ScopedWorkerBudget();
  ScopedWorkerBudget(const ScopedWorkerBudget&) = delete;
  ScopedWorkerBudget& operator=(const ScopedWorkerBudget&) = delete;

 private:
  unsigned saved_;
};

// For tests: within the scope start() runs every function inline and tryStart() starts nothing,
// whatever the budget; long-lived workers still get their thread.
class ScopedInlineWorkers {
 public:
  ScopedInlineWorkers();
  ~ScopedInlineWorkers();
  ScopedInlineWorkers(const ScopedInlineWorkers&) = delete;
  ScopedInlineWorkers& operator=(const ScopedInlineWorkers&) = delete;

 private:
  bool saved_;
};

}  // namespace av
