// The memory the store may use at once, whatever the number of records: one quarter of physical
// memory, at least 64 MB and at most 1 GB, or the budget of the thread's options (see context.h). The
// budget is shared out: the write-behind queue takes an eighth, and so do each open table's pending records;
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

// The budget of the calling thread's context. Threads without a context of their own (the writer)
// read the program's, so the writer takes its share on the thread that queues the work.
uint64_t memoryBudget();

// The shares, in bytes.
size_t writeQueueShare();     // bytes waiting for the writer thread, at most 256 MB
size_t pendingRecordShare();  // each open table's pending records, at most 256 MB (each table has its own share)
uint64_t indexShare();        // all open indexes together: half
size_t pageCacheShare();      // the page cache of one index read from its work file: a 32nd, at least 1 MB
size_t gatherShare();         // the records one walk in an order of its own gathers at a time
uint64_t gatherFrom();        // the table size from which such walks gather

// The bytes that open indexes use, counted by each index (delta may be negative).
void countIndexBytes(int64_t delta);
uint64_t indexBytesCounted();
// Called, on the thread that counts, each time the bytes the indexes use have grown by 4 MB: the
// views of files that keep their pages look again at the room the budget leaves them (see
// io/read_map.h), since an index can grow into it while no view is read.
void setIndexGrowthHook(void (*hook)());
// Counts memory that another part of the store took (a gather block) towards the same 4 MB steps,
// so that the views of files look again at their room as they do when the indexes grow.
void memoryGrewBy(uint64_t bytes);

}  // namespace av
