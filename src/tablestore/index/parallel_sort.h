// Sorts a large list on several threads: each part on its own thread, then the sorted parts merged
// pairwise, the pairs of one round side by side. Where the order is total (the index's: key, then
// record number), the result is exactly that of one sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace av {

inline constexpr size_t kParallelSortEntries = 1 << 18;
inline constexpr unsigned kMaxSortThreads = 8;

template <class T, class Less>
void parallelSort(std::vector<T>& v, Less less) {
  unsigned parts = 1;
  const unsigned cores = sys::usableCores();  // the cores this process may run on, not the machine's
  while (parts * 2 <= std::min(cores, kMaxSortThreads)) parts *= 2;
  if (v.size() < kParallelSortEntries || parts < 2) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<size_t> bounds(parts + 1);
  for (unsigned k = 0; k <= parts; ++k) bounds[k] = v.size() * k / parts;
  const auto at = [&v](size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < parts; ++k) {
    threads.emplace_back([&, k] { std::sort(at(bounds[k]), at(bounds[k + 1]), less); });
  }
  for (std::thread& t : threads) t.join();
  for (unsigned width = 1; width < parts; width *= 2) {
    threads.clear();
    for (unsigned k = 0; k + width < parts; k += 2 * width) {
      const size_t lo = bounds[k], mid = bounds[k + width], hi = bounds[std::min(parts, k + 2 * width)];
      threads.emplace_back([&, lo, mid, hi] { std::inplace_merge(at(lo), at(mid), at(hi), less); });
    }
    for (std::thread& t : threads) t.join();
  }
}

}  // namespace av
