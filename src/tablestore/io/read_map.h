// Small reads of a file served from a read-only view of the whole file, so that a walk that reads a
// record at a time costs no system call per record. The view covers the file's length when it was
// made; a read past it maps the file again at its length now, and what lies past the end is read
// short, as a read call reads it. Every view of the process is given up before any file is cut,
// reserved, renamed or erased (releaseAll): bytes past a new end can no longer be read through a view,
// and Windows refuses to cut a mapped file. The pages the views touch count as the process's memory.
// A view whose whole file fits in what the memory budget leaves beside the process's own memory (and
// an eighth of the budget kept free for that memory's growth) is pinned: its pages stay, so a walk in
// index order over a large table reads it at memory's speed. Pinned views are given up to the small
// bound below when the process's own memory grows into half of that eighth, so that the resident
// memory, views included, stays within the budget.
// Other views may keep no more than a small bound together: once they may, their pages are dropped
// (the system keeps them in its cache). Where such a view's reads jump about, it costs more than read
// calls (each read would map a large piece of the cache only to drop it later), and its reads go by
// call for a while. Safe on several threads: the writer thread reads through it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "tablestore/thread_annotations.h"

namespace av {

class ReadMap {
 public:
  static constexpr size_t kLargeRead = size_t(1) << 16;  // reads of this size and more go by call
  static constexpr uint64_t kResidentBound = uint64_t(4) << 20;

  ReadMap();
  ~ReadMap();
  ReadMap(const ReadMap&) = delete;
  ReadMap& operator=(const ReadMap&) = delete;

  // Serves a read of fewer than kLargeRead bytes from the view of file; false when no view serves
  // it, and then the caller reads by a call. When true, *err is 0 or the read's error and *got the
  // count read (less than n at the end of the file).
  bool read(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got, int* err);
  // Gives up the view, before the file is closed; the next read maps it again.
  void release();
  // Gives up every view of the process (their next reads map their files again).
  static void releaseAll();

  // For tests: the bound on the bytes the views that are not pinned may keep (0 puts kResidentBound
  // back) and the drops of pages so far.
  static void setResidentBound(uint64_t bytes);
  static uint64_t drops();

 private:
  friend class ReadMaps;
  void unmapLocked() REQUIRES(mutex_);
  void countBlocksFromNow() REQUIRES(mutex_);
  bool countTouches(uint64_t offset, size_t take) REQUIRES(mutex_);
  Mutex mutex_;
  sys::MappedView view_ GUARDED_BY(mutex_);
  // No view was made, or a read through it failed: reads go by call until release.
  bool refused_ GUARDED_BY(mutex_) = false;
  bool pinned_ GUARDED_BY(mutex_) = false;  // the view's pages stay; its size is counted in the pinned bytes
  uint64_t servedSinceMap_ GUARDED_BY(mutex_) = 0;
  uint32_t watched_ GUARDED_BY(mutex_) = 0;    // reads through the view in this round of watching
  uint32_t newBlocks_ GUARDED_BY(mutex_) = 0;  // of them, those that touched a block not counted since the last drop
  uint32_t byCall_ GUARDED_BY(mutex_) = 0;     // reads still to go by call, where the view's reads jumped about
  // Per 2 MB block of address space that the view spans, the round of drops in which a read last
  // counted it as touched.
  std::vector<uint32_t> counted_ GUARDED_BY(mutex_);
  // In the process's list of views, under the list's lock (read_map.cpp).
  ReadMap* prev_ = nullptr;
  ReadMap* next_ = nullptr;
};

}  // namespace av
