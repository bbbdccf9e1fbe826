// An exit that comes while a pass runs beside the program's thread (an early end that cannot unwind
// to MAIN) stops the pass at its next poll and waits for it, so that the process's statics are not
// destroyed under a thread that is still working. Where no worker's core is free, the pass runs at
// finish() on the program's thread, as a pass that runs in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "run/pass_beside.h"
#include "tablestore/host.h"
#include "tablestore/workers.h"

namespace av {
namespace {

struct MarksItsEnd {
  ~MarksItsEnd() {
    std::fputs("the pass ended\n", stderr);
    std::fflush(stderr);
  }
};

void pollingPass() {
  const MarksItsEnd mark;
  for (;;) {
    pollIfDue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(PassBesideDeathTest, AnExitWhileThePassRunsStopsItAndWaitsForIt) {
  EXPECT_EXIT(
      {
        const PassBeside pass(&pollingPass, "PASS");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::exit(3);
      },
      testing::ExitedWithCode(3), "the pass ended");
}

std::thread::id g_ranOn;
void notingPass() { g_ranOn = std::this_thread::get_id(); }

TEST(PassBeside, WithoutAFreeCoreThePassRunsAtFinishOnTheCallersThread) {
  const ScopedWorkerBudget none(0);
  g_ranOn = std::thread::id();
  PassBeside pass(&notingPass, "PASS");
  EXPECT_EQ(g_ranOn, std::thread::id()) << "ran before finish";
  pass.finish();
  EXPECT_EQ(g_ranOn, std::this_thread::get_id());
}

TEST(PassBeside, WithAFreeCoreThePassRunsOnAWorker) {
  const ScopedWorkerBudget cores(64);
  g_ranOn = std::thread::id();
  PassBeside pass(&notingPass, "PASS");
  pass.finish();
  EXPECT_NE(g_ranOn, std::thread::id());
  EXPECT_NE(g_ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace av
