// The memory the store may hold at once, whatever the number of records: one quarter of physical
// memory, at most 1 GB (a build made with ARCVANE_MEMORY_BUDGET_MB holds that many MB instead). The
// budget is shared out: the write-behind queue and the held changed records take an eighth each;
// the open indexes share half, each one's entries, search table and page cache counted; an index
// build that would pass what is left sorts in runs on disk and is then read through a page cache. The
// last quarter is left to the tables' read and append blocks, the gather block of a walk in an order
// of its own (an eighth, used over tables of more than half the budget) and the program's own
// working values.
// Views of files may keep their pages in what the budget leaves beside the process's own memory
// (see io/read_map.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

// Safe to read from any thread (the writer thread reads its share).
uint64_t memoryBudget();

// A budget in bytes while the guard lives, for tests; the one before is back after it.
class ScopedMemoryBudget {
 public:
  explicit ScopedMemoryBudget(uint64_t bytes);
  ~ScopedMemoryBudget();
  ScopedMemoryBudget(const ScopedMemoryBudget&) = delete;
  ScopedMemoryBudget& operator=(const ScopedMemoryBudget&) = delete;

 private:
  uint64_t saved_;
};

// The shares, in bytes.
size_t writeQueueShare();  // bytes waiting for the writer thread, at most 256 MB
size_t heldRecordShare();  // changed records held before writing, at most 256 MB
uint64_t indexShare();     // all open indexes together
size_t pageCacheShare();   // the page cache of one index read from its work file
size_t gatherShare();      // the records one walk in an order of its own gathers at a time
uint64_t gatherFrom();     // the table size from which such walks gather

// The bytes that open indexes hold, kept up to date by each index (delta may be negative).
void countIndexBytes(int64_t delta);
uint64_t indexBytesHeld();
// Called, on the thread that counts, each time the bytes the indexes hold have grown by 4 MB: the
// views of files that keep their pages look again at the room the budget leaves them (see
// io/read_map.h), since an index can grow into it while no view is read.
void setIndexGrowthHook(void (*hook)());
// Counts memory that another part of the store took (a gather block) towards the same 4 MB steps,
// so that the views of files look again at their room as they do when the indexes grow.
void memoryGrewBy(uint64_t bytes);

}  // namespace av
