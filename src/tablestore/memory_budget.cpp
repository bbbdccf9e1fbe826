/*
 * Sets the memory budget and derives from it the shares other code works within. A budget in the
 * options wins; otherwise a quarter of physical memory, within limits, is worked out once and
 * kept. Shares are computed anew on each call, so they follow the budget in force. Reported growth
 * from both counting functions adds up in one counter, and the thread whose report brings it to 4
 * MB runs the hook.
 */
#include "tablestore/memory_budget.h"

#include <algorithm>
#include <atomic>

#include "platform/system.h"
#include "tablestore/context.h"

namespace av {

namespace {

constexpr uint64_t kMB = uint64_t(1) << 20;
constexpr uint64_t kMaxBudget = uint64_t(1) << 30;
constexpr uint64_t kMinBudget = 64 * kMB;
constexpr uint64_t kMaxQueueShare = 256 * kMB;

uint64_t automaticBudget() {
  const uint64_t quarter = sys::physicalMemoryBytes() / 4;
  // With 16 GB the quarter is 4 GB, cut to 1 GB; a reported size of 0 gives 64 MB, so the result
  // never equals the 0 that marks g_automatic as unset.
  return std::max(kMinBudget, std::min(kMaxBudget, quarter));
}

std::atomic<uint64_t> g_automatic{0};   // 0: not worked out yet
std::atomic<uint64_t> g_indexBytes{0};  // counted by any thread that builds an index
std::atomic<int64_t> g_grownSinceHook{0};
std::atomic<void (*)()> g_indexGrowthHook{nullptr};
constexpr int64_t kGrowthBetweenHooks = int64_t(4) << 20;

}  // namespace

uint64_t memoryBudget() {
  uint64_t budget = options().memoryBudget;
  if (budget != 0) return budget;
  budget = g_automatic.load(std::memory_order_relaxed);
  if (budget != 0) return budget;
  uint64_t expected = 0;
  budget = automaticBudget();
  // A thread that loses the race finds the winner's value in expected, so all threads return the
  // same budget.
  return g_automatic.compare_exchange_strong(expected, budget, std::memory_order_relaxed) ? budget : expected;
}

size_t writeQueueShare() { return size_t(std::min(kMaxQueueShare, memoryBudget() / 8)); }
size_t pendingRecordShare() { return size_t(std::min(kMaxQueueShare, memoryBudget() / 8)); }
uint64_t indexShare() { return memoryBudget() / 2; }
size_t pageCacheShare() { return size_t(std::max(kMB, memoryBudget() / 32)); }
size_t gatherShare() { return size_t(std::max(kMB, memoryBudget() / 8)); }
uint64_t gatherFrom() { return memoryBudget() / 2; }

void countIndexBytes(int64_t delta) {
  uint64_t counted = g_indexBytes.load(std::memory_order_relaxed);
  uint64_t next = 0;
  do {
    // Taking off more than is counted stops at 0 instead of wrapping: 100 counted and a delta of
    // -150 leave 0.
    next = delta < 0 && uint64_t(-delta) > counted ? 0 : uint64_t(int64_t(counted) + delta);
  } while (!g_indexBytes.compare_exchange_weak(counted, next, std::memory_order_relaxed));
  if (delta <= 0) return;
  if (g_grownSinceHook.fetch_add(delta, std::memory_order_relaxed) + delta < kGrowthBetweenHooks) return;
  g_grownSinceHook.store(0, std::memory_order_relaxed);
  // The hook runs on the caller's thread; the one set by ReadMaps locks its list and views, so
  // callers must hold neither lock.
  if (void (*hook)() = g_indexGrowthHook.load(std::memory_order_relaxed)) hook();
}

void memoryGrewBy(uint64_t bytes) {
  if (g_grownSinceHook.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes) < kGrowthBetweenHooks)
    return;
  g_grownSinceHook.store(0, std::memory_order_relaxed);
  if (void (*hook)() = g_indexGrowthHook.load(std::memory_order_relaxed)) hook();
}

void setIndexGrowthHook(void (*hook)()) { g_indexGrowthHook.store(hook, std::memory_order_relaxed); }

uint64_t indexBytesCounted() { return g_indexBytes.load(std::memory_order_relaxed); }

}  // namespace av
