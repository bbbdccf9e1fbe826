// The memory budget: its default and how it is shared out.
#include "tablestore/memory_budget.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system.h"
#include "support/options.h"

namespace av {
namespace {

// Checks that the default budget is a quarter of physical memory held between 64 MiB and 1 GiB,
// and that a budget of 256 MiB gives 32, 32 and 128 MiB to its three shares, 192 MiB together.
TEST(MemoryBudget, DefaultIsAQuarterOfPhysicalMemoryAtMostOneGigabyteAndIsSharedOut) {
  const uint64_t physical = sys::physicalMemoryBytes();
  ASSERT_GT(physical, 0u);
  EXPECT_EQ(memoryBudget(), std::max<uint64_t>(64 << 20, std::min<uint64_t>(1 << 30, physical / 4)));

  const OptionsForScope budget(withMemoryBudget(uint64_t(256) << 20));
  EXPECT_EQ(writeQueueShare(), size_t(32) << 20);
  EXPECT_EQ(pendingRecordShare(), size_t(32) << 20);
  EXPECT_EQ(indexShare(), uint64_t(128) << 20);
  EXPECT_LE(writeQueueShare() + pendingRecordShare() + indexShare(), memoryBudget());
}

}  // namespace
}  // namespace av
