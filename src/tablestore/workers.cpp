#include "tablestore/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/system.h"

namespace av {

namespace {

constexpr unsigned kUnset = ~0u;

std::atomic<unsigned> g_budget{kUnset};  // kUnset until first asked: usableCores() - 1
std::atomic<unsigned> g_busy{0};         // cores taken by workers now
std::atomic<bool> g_inline{false};

}  // namespace

struct Task::State {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr thrown;
  std::thread thread;

  void run(const std::function<void()>& fn) {
    try {
      fn();
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  void markDone() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    finished.notify_all();
  }
  // Waits for the work and its thread; on the task's own worker (an exit there) it lets the thread go.
  void await() {
    if (thread.joinable() && thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
      return;
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [this] { return done; });
    }
    if (thread.joinable()) thread.join();
  }
};

Task::~Task() {
  if (state_ != nullptr) state_->await();
}

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (state_ != nullptr) state_->await();
    state_ = std::move(other.state_);
  }
  return *this;
}

bool Task::done() const { return waitFor(std::chrono::milliseconds(0)); }

bool Task::waitFor(std::chrono::milliseconds limit) const {
  if (state_ == nullptr) return true;
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->finished.wait_for(lock, limit, [this] { return state_->done; });
}

void Task::join() {
  if (state_ == nullptr) return;
  state_->await();
  const std::exception_ptr thrown = std::exchange(state_->thrown, nullptr);
  state_ = nullptr;
  if (thrown) std::rethrow_exception(thrown);
}

unsigned Workers::budget() const {
  unsigned cores = g_budget.load();
  if (cores == kUnset) {
    // The program's own thread has its core; on two or three cores two workers still share the rest,
    // as a pass beside and a sort or a map's placing, which wait on the disk at times.
    const unsigned usable = sys::usableCores();
    cores = usable < 2 ? 0 : std::max(usable - 1, 2u);
    g_budget.store(cores);
  }
  return cores;
}

unsigned Workers::freeCores() const {
  const unsigned cores = budget();
  const unsigned busy = g_busy.load();
  return busy >= cores ? 0 : cores - busy;
}

bool Workers::takeCore() {
  const unsigned cores = budget();
  unsigned busy = g_busy.load();
  do {
    if (busy >= cores) return false;
  } while (!g_busy.compare_exchange_weak(busy, busy + 1));
  return true;
}

void Workers::giveCore() { --g_busy; }

// The thread takes no signals (it inherits the mask of the moment it starts), takes a core while
// `charged`, gives it back as soon as fn returns, and keeps what fn threw for join().
Task Workers::launch(WorkerKind, std::function<void()> fn, bool charged) {
  auto state = std::make_shared<Task::State>();
  const sys::SignalsBlocked blocked;
  // The thread shares the state, so that a thread let go at an exit never outlives it.
  state->thread = std::thread([this, s = state, charged, fn = std::move(fn)] {
    s->run(fn);
    if (charged) giveCore();
    s->markDone();
  });
  return Task(std::move(state));
}

Task Workers::tryStart(WorkerKind kind, std::function<void()> fn) {
  if (g_inline.load() || !takeCore()) return Task();
  try {
    return launch(kind, std::move(fn), true);
  } catch (const std::system_error&) {  // no thread to be had: as when no core is free
    giveCore();
    return Task();
  }
}

Task Workers::start(WorkerKind kind, std::function<void()> fn) {
  Task task = tryStart(kind, fn);
  if (!task.empty()) return task;
  auto state = std::make_shared<Task::State>();
  state->run(fn);
  state->done = true;
  return Task(std::move(state));
}

Task Workers::startLongLived(WorkerKind kind, std::function<void()> fn) {
  const bool charged = budget() >= 3 && takeCore();
  try {
    return launch(kind, std::move(fn), charged);
  } catch (...) {
    if (charged) giveCore();
    throw;
  }
}

Workers& workers() {
  static Workers owner;  // no state of its own: it cannot be destroyed before a worker ends
  return owner;
}

ScopedWorkerBudget::ScopedWorkerBudget(unsigned cores) : saved_(g_budget.load()) { g_budget.store(cores); }

ScopedWorkerBudget::~ScopedWorkerBudget() { g_budget.store(saved_); }

ScopedInlineWorkers::ScopedInlineWorkers() : saved_(g_inline.load()) { g_inline.store(true); }

ScopedInlineWorkers::~ScopedInlineWorkers() { g_inline.store(saved_); }

}  // namespace av
