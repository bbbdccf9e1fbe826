// The process matters of the platform layer that threads depend on.
#include <gtest/gtest.h>

#include <thread>

#include "platform/system.h"

#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
#include <sched.h>
#endif

namespace av::sys {
namespace {

TEST(UsableCores, AtLeastOneAndNoMoreThanTheMachineHas) {
  const unsigned cores = usableCores();
  EXPECT_GE(cores, 1u);
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine > 0) {
    EXPECT_LE(cores, machine);
  }
}

#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
// Run under `taskset -c 0,1` the process may use two cores, however many the machine has.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned cores = usableCores();
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(cores, 1u);
}
#endif

}  // namespace
}  // namespace av::sys
