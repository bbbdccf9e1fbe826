#include "run/pass_beside.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "run/console.h"
#include "run/run_context.h"
#include "run/trace.h"
#include "tablestore/context.h"
#include "tablestore/host.h"
#include "tablestore/memory_budget.h"
#include "tablestore/process.h"
#include "tablestore/restore.h"
#include "tablestore/store.h"
#include "tablestore/workers.h"

namespace av {

namespace {

// Thrown on the pass's thread once the program's thread has ended early: it unwinds the pass.
struct PassStopped {};

StoreHost passHost();
void passProgress(std::string_view phase, int64_t done, int64_t total);

}  // namespace

struct PassBeside::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  StoreHost programHost;  // the host of the program's thread, which answers the pass's errors
  // An error of the pass that waits for its answer, with the pass's call levels at the time.
  const StoreError* error = nullptr;
  std::vector<TraceEntry> errorLevels;
  bool answered = false;
  ErrorChoice choice = ErrorChoice::Default;
  std::vector<std::string> notices;
  // The pass's latest progress row.
  std::string phase;
  int64_t done = 0;
  int64_t total = 0;
  bool progressChanged = false;
  bool stop = false;  // the program's thread ended early
  bool ended = false;
  std::exception_ptr failure;
};

// What the pass's thread has of its own, for the pass: a context with the options of the thread
// that started it, the pass's host, call levels that start from those that started it, and a
// console that shows nothing but hands its progress rows to the program's thread. Its tables are
// closed at the end with no host to answer.
struct PassOnThread {
  PassOnThread(PassBeside::Shared& s, const Options& options, std::vector<TraceEntry> startedFrom)
      : shared(s), console(&passProgress), context(options, passHost(), std::move(startedFrom), &console) {
    context.context().pass = this;
  }
  PassOnThread(const PassOnThread&) = delete;
  PassOnThread& operator=(const PassOnThread&) = delete;

  PassBeside::Shared& shared;
  ProgressElsewhere console;
  RunContextScope context;  // last: its end closes the tables while the rest is in place
};

namespace {

// The pass whose errors the program's thread answers. Set and cleared only where a PassBeside is made
// and ends, on the program's thread (checked where it is made).
PassBeside::Shared* g_served = nullptr;

PassBeside::Shared& thisPass() { return threadContext().pass->shared; }

// The host of the pass's thread.
void passPoll() {
  PassBeside::Shared& s = thisPass();
  const std::lock_guard<std::mutex> lock(s.mutex);
  if (s.stop) throw PassStopped{};
}

void passProgress(std::string_view phase, int64_t done, int64_t total) {
  PassBeside::Shared& s = thisPass();
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.phase.assign(phase);
    s.done = done;
    s.total = total;
    s.progressChanged = true;
  }
  s.changed.notify_all();
}

void passNotice(std::string_view text) {
  PassBeside::Shared& s = thisPass();
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.notices.emplace_back(text);
  }
  s.changed.notify_all();
}

ErrorChoice passAnswer(const StoreError& error) {
  PassBeside::Shared& s = thisPass();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.stop) throw PassStopped{};
  s.error = &error;
  s.errorLevels = activeCallLevels();
  s.answered = false;
  s.changed.notify_all();
  s.changed.wait(lock, [&s] { return s.answered || s.stop; });
  s.error = nullptr;
  if (!s.answered) throw PassStopped{};
  return s.choice;
}

StoreHost passHost() {
  StoreHost host;
  host.answer = &passAnswer;
  host.poll = &passPoll;
  host.progress = &passProgress;
  host.notice = &passNotice;
  return host;
}

// On the program's thread: shows the pass's notices and answers its waiting error, with the pass's
// call levels in view. The answer may end the run (Quit), and the pass with it.
void serve(PassBeside::Shared& s) {
  // A poll within an answer being given (a dialogue that polls) leaves the next error for later.
  // Served only by the program's host's poll, on the program's thread.
  static bool serving = false;
  if (serving) return;
  const Restore<bool> inServe(serving, true);
  std::unique_lock<std::mutex> lock(s.mutex);
  std::vector<std::string> notices;
  notices.swap(s.notices);
  const StoreError* error = s.answered ? nullptr : s.error;
  std::vector<TraceEntry> levels = error != nullptr ? s.errorLevels : std::vector<TraceEntry>{};
  lock.unlock();
  for (const std::string& text : notices) noticeUser(text);
  if (error == nullptr) return;
  ErrorChoice choice = ErrorChoice::Default;
  if (s.programHost.answer) {
    const ScopedCallLevels passLevels(std::move(levels));
    choice = s.programHost.answer(*error);
  }
  lock.lock();
  s.choice = choice;
  s.answered = true;
  s.changed.notify_all();
}

// The poll of the program's thread while the pass runs: the pass's errors, then the program's own
// poll (the interrupt key).
void programPoll() {
  if (g_served == nullptr) return;
  serve(*g_served);
  if (g_served->programHost.poll != nullptr) g_served->programHost.poll();
}

void runPass(const std::shared_ptr<PassBeside::Shared>& shared, const std::function<void()>& pass, std::vector<TraceEntry> levels,
             const Options& options) {
  PassBeside::Shared& s = *shared;
  try {
    const PassOnThread own(s, options, std::move(levels));
    pass();
  } catch (const PassStopped&) {
  } catch (...) {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.failure = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.ended = true;
  }
  s.changed.notify_all();
}

}  // namespace

bool PassBeside::worthwhile() {
  constexpr uint64_t kLeastBudget = uint64_t(512) << 20;
  return workers().freeCores() >= 1 && memoryBudget() >= kLeastBudget;
}

namespace {

// The pass whose thread runs. An exit that comes while it runs (an early end that cannot unwind to
// MAIN) stops it and waits for it first, so that no thread is left working in a process whose
// statics are being destroyed. Set where a pass is made, on the program's thread (checked).
PassBeside* g_running = nullptr;

}  // namespace

PassBeside::PassBeside(std::function<void()> pass, const char* phase)
    : shared_(std::make_shared<Shared>()), pass_(std::move(pass)), phase_(phase) {
  // The serving statics above and the program's host are the program thread's.
  process().requireProgramThread("PassBeside");
  static const bool stoppedAtExit = [] {
    std::atexit([] {
      if (g_running != nullptr) g_running->stopAndWait();
    });
    return true;
  }();
  (void)stoppedAtExit;
  shared_->programHost = storeHost();
  StoreHost serving = shared_->programHost;
  serving.poll = &programPoll;
  installStoreHost(std::move(serving));
  g_served = shared_.get();
  try {
    thread_ = workers().tryStart(
        WorkerKind::pass, [s = shared_, pass = pass_, levels = activeCallLevels(), opts = options()]() mutable {
          runPass(s, pass, std::move(levels), opts);
        });
    if (!thread_.empty()) g_running = this;
  } catch (...) {
    stopAndWait();
    throw;
  }
  if (thread_.empty()) stopAndWait();  // no core was free after all: finish() runs the pass
}

PassBeside::~PassBeside() { stopAndWait(); }

void PassBeside::stopAndWait() {
  if (g_running == this) g_running = nullptr;
  if (!thread_.empty()) {
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->stop = true;
    }
    shared_->changed.notify_all();
    thread_ = Task();  // waits; what ended the pass early is of no use now
  }
  if (g_served == shared_.get()) {
    g_served = nullptr;
    installStoreHost(shared_->programHost);
  }
}

void PassBeside::finish() {
  if (thread_.empty()) {
    pass_();  // as the pass runs where none runs beside
    return;
  }
  AV_CALL(phase_);
  Shared& s = *shared_;
  CLS();
  for (;;) {
    bool ended = false;
    bool show = false;
    std::string phase;
    int64_t done = 0;
    int64_t total = 0;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait_for(lock, std::chrono::milliseconds(20), [&s] {
        return s.ended || (s.error != nullptr && !s.answered) || !s.notices.empty() || s.progressChanged;
      });
      ended = s.ended;
      show = s.progressChanged;
      s.progressChanged = false;
      if (show) {
        phase = s.phase;
        done = s.done;
        total = s.total;
      }
    }
    serve(s);
    if (show) showProgress(phase, done, total);
    if (ended) break;
    pollIfDue();  // the interrupt key
  }
  thread_.join();  // runPass keeps the pass's failure for the end below
  // The pass's thread had a heap arena of its own: what it freed goes back to the system, or it
  // would stay resident beside the passes that come next.
  sys::releaseFreedMemory();
  serve(s);  // notices of its last moments
  stopAndWait();
  if (s.failure) std::rethrow_exception(s.failure);
}

}  // namespace av
