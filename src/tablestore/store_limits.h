// The sizes of the table store's buffers and caches. The defaults are the ones the program runs
// with; tests set small ones so that every write-back path is reached with a few records. They are
// part of the options of a thread's context (see context.h); a table takes the limits of the context
// it is created or opened in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

// The pending-records limit that the memory budget gives (see memory_budget.h).
constexpr size_t kPendingBytesFromBudget = ~size_t(0);
// The gather limits that the memory budget gives (see memory_budget.h).
constexpr size_t kGatherFromBudget = ~size_t(0);

struct StoreLimits {
  size_t scanBlockBytes = size_t(1) << 20;    // read-ahead for sequential scans, at most
  size_t jumpBlockBytes = 512;                // read after a jump (seek, goto): one record or a few
  size_t appendBlockBytes = size_t(2) << 20;  // appends collected before one write
  int64_t flagTestsBeforeScan = 4096;         // and a thirty-second of the records
  size_t pendingBytes = kPendingBytesFromBudget;  // records changed after jumps, pending until written
  size_t memoCollectBytes = size_t(1) << 20;      // memo texts collected before one write
  // Walks in an order of their own gather the records of tables of at least gatherFromBytes, up
  // to gatherBlockBytes at a time (both from the budget unless set).
  uint64_t gatherFromBytes = kGatherFromBudget;
  size_t gatherBlockBytes = kGatherFromBudget;
};

}  // namespace av
