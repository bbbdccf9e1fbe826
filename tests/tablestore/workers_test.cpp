// The owner of the threads: its budget of cores, work done inline when the budget is spent or the
// tests ask for it, exceptions that come back at join, and workers that take no signals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include "tablestore/workers.h"

namespace av {
namespace {

// Work that runs until released, so that a test holds cores for as long as it needs.
class Gate {
 public:
  void open() {
    {
      // The inner scope releases the mutex before the notify, so a woken thread does not at once
      // block on it again.
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate lets a thread through that arrives after open() and sends spurious wakeups
    // back to waiting. The gate never closes again, so one open() frees all who pass.
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The cores that other workers of the test process (the writer) hold now.
unsigned coresHeldElsewhere() {
  // A budget far above what is in use keeps the difference exact: with one core held, 1000 - 999
  // gives 1. The result is computed before the scoped budget goes.
  const ScopedWorkerBudget wide(1000);
  return workers().budget() - workers().freeCores();
}

TEST(Workers, ABudgetSpentRunsWorkOnTheCallersThreadAndFreesCoresAsWorkEnds) {
  // Adding the cores held elsewhere leaves exactly two free for this test.
  const ScopedWorkerBudget cores(coresHeldElsewhere() + 2);
  Gate gate;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(3);
  std::vector<Task> tasks;
  for (size_t k = 0; k < 2; ++k) {
    // k is captured by value because the loop moves on while the work runs. Each task writes its
    // own element of ranOn, which is read only after the join.
    tasks.push_back(workers().start(WorkerKind::sort, [&, k] {
      ranOn[k] = std::this_thread::get_id();
      gate.pass();
    }));
  }
  // Both tasks are held at the gate, so the count cannot change under the check.
  EXPECT_EQ(workers().freeCores(), 0u);
  Task third = workers().start(WorkerKind::sort, [&] { ranOn[2] = std::this_thread::get_id(); });
  EXPECT_TRUE(third.done()) << "ran before start returned";
  EXPECT_EQ(ranOn[2], caller);
  bool ran = false;
  // Unlike start, tryStart does not fall back to the caller's thread: it returns an empty task and
  // the work is dropped.
  EXPECT_TRUE(workers().tryStart(WorkerKind::indexWrite, [&] { ran = true; }).empty());
  EXPECT_FALSE(ran);

  // The gate must open before the joins, which would otherwise wait forever.
  gate.open();
  for (Task& t : tasks) t.join();
  EXPECT_NE(ranOn[0], caller);
  EXPECT_NE(ranOn[1], caller);
  // Both were held at the gate at once, so one thread cannot have run the two.
  EXPECT_NE(ranOn[0], ranOn[1]);
  EXPECT_EQ(workers().freeCores(), 2u);
}

TEST(Workers, ALongLivedWorkerAlwaysGetsAThreadAndHoldsACoreOnlyFromABudgetOfThree) {
  struct Case {
    const char* name;
    unsigned budget;     // beyond the cores held elsewhere
    unsigned freeWhile;  // the free cores while it runs
  };
  const unsigned elsewhere = coresHeldElsewhere();
  for (const Case& c : {Case{"no core free", 0, 0}, Case{"room for three", 3, 2}}) {
    SCOPED_TRACE(c.name);
    const ScopedWorkerBudget cores(elsewhere + c.budget);
    Gate gate;
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    Task writer = workers().startLongLived(WorkerKind::writer, [&] {
      ranOn = std::this_thread::get_id();
      ran = true;
      gate.pass();
    });
    EXPECT_EQ(workers().freeCores(), c.freeWhile);
    gate.open();
    writer.join();
    EXPECT_TRUE(ran);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(workers().freeCores(), c.budget);
  }
  // This budget is the total, without the cores held elsewhere: with none held both stay free,
  // with one held 2 - 1 leaves one.
  const ScopedWorkerBudget two(2);
  Gate gate;
  Task writer = workers().startLongLived(WorkerKind::writer, [&] { gate.pass(); });
  EXPECT_EQ(workers().freeCores(), elsewhere == 0 ? 2u : 1u) << "a budget of two is left to the others";
  gate.open();
  writer.join();
}

TEST(Workers, InlineModeRunsEveryTaskOnTheCallersThread) {
  // Four cores are free, so only the inline mode can keep the work on this thread.
  const ScopedWorkerBudget cores(coresHeldElsewhere() + 4);
  const ScopedInlineWorkers inlined;
  std::thread::id ranOn;
  Task task = workers().start(WorkerKind::matrixLines, [&] { ranOn = std::this_thread::get_id(); });
  EXPECT_TRUE(task.done());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(workers().tryStart(WorkerKind::pass, [] {}).empty());
  task.join();
}

TEST(Workers, JoinRethrowsWhatTheWorkThrewOnAWorkerAndInline) {
  for (unsigned cores : {0u, 4u}) {
    SCOPED_TRACE(cores == 0 ? "inline" : "on a worker");
    // A total of zero forces the inline run, whatever is held elsewhere.
    const ScopedWorkerBudget budget(cores == 0 ? 0 : coresHeldElsewhere() + cores);
    // Started outside the try block: an inline throw must be kept until join, not leave start.
    Task task = workers().start(WorkerKind::map, [] { throw std::runtime_error("placing failed"); });
    try {
      task.join();
      ADD_FAILURE() << "join did not rethrow";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "placing failed");
    }
    EXPECT_TRUE(task.empty());
    EXPECT_NO_THROW(task.join()) << "a joined task is empty";
  }
}

TEST(Workers, ATaskLeftUnjoinedIsWaitedForWhenItGoes) {
  const ScopedWorkerBudget cores(coresHeldElsewhere() + 1);
  std::atomic<bool> finished{false};
  {
    // The sleep makes it likely that the work is still running when the scope ends, so the task's
    // destructor has to wait. The flag is declared outside and outlives the work.
    Task task = workers().start(WorkerKind::indexWrite, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(workers().freeCores(), 1u);
}

#ifndef _WIN32
TEST(Workers, WorkersTakeNoSignalsButFaults) {
  const ScopedWorkerBudget cores(coresHeldElsewhere() + 1);
  sigset_t mask;
  sigemptyset(&mask);
  // With a null set the call changes nothing and only reads the calling thread's mask, so it has
  // to run inside the work.
  Task task = workers().start(WorkerKind::pass, [&] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); });
  task.join();
  for (int sig : {SIGINT, SIGTERM, SIGWINCH, SIGHUP}) EXPECT_EQ(sigismember(&mask, sig), 1) << "signal " << sig;
  EXPECT_EQ(sigismember(&mask, SIGSEGV), 0);
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGINT), 0) << "the caller's mask is left as it was";
}
#endif

}  // namespace
}  // namespace av
