#include <gtest/gtest.h>

#include <cstring>

#include "support/scratch_folder.h"

// Death tests run in the threadsafe style, which starts the test program anew for each one (as on
// Windows, where there is no fork): a fork of a process with the writer thread running would copy
// a store whose thread is gone.
int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k)
    if (std::strncmp(argv[k], "--gtest_internal_run_death_test", 31) == 0) av::markDeathTestChild();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
