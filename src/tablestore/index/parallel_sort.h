// Sorts a large list on several threads: each part on a worker (as many parts as the workers' free
// cores allow, with the caller's thread), then the sorted parts merged pairwise, the pairs of one
// round side by side. Where the order is total (the index's: key, then record number), the result
// is exactly that of one sort, whichever thread sorted which part.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tablestore/workers.h"

namespace av {

inline constexpr size_t kParallelSortEntries = 1 << 18;
inline constexpr unsigned kMaxSortThreads = 8;

template <class T, class Less>
void parallelSort(std::vector<T>& v, Less less) {
  unsigned parts = 1;
  const unsigned cores = workers().freeCores() + 1;  // the caller's thread sorts a part too
  while (parts * 2 <= std::min(cores, kMaxSortThreads)) parts *= 2;
  if (v.size() < kParallelSortEntries || parts < 2) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<size_t> bounds(parts + 1);
  for (unsigned k = 0; k <= parts; ++k) bounds[k] = v.size() * k / parts;
  const auto at = [&v](size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  // The caller's thread does the last piece of each round itself; a worker refused a core does its
  // piece inline at the start.
  std::vector<Task> tasks;
  for (unsigned k = 0; k + 1 < parts; ++k) {
    tasks.push_back(workers().start(WorkerKind::sort, [&, k] { std::sort(at(bounds[k]), at(bounds[k + 1]), less); }));
  }
  std::sort(at(bounds[parts - 1]), at(bounds[parts]), less);
  for (Task& t : tasks) t.join();
  for (unsigned width = 1; width < parts; width *= 2) {
    tasks.clear();
    for (unsigned k = 0; k + width < parts; k += 2 * width) {
      const size_t lo = bounds[k], mid = bounds[k + width], hi = bounds[std::min(parts, k + 2 * width)];
      const auto merge = [&, lo, mid, hi] { std::inplace_merge(at(lo), at(mid), at(hi), less); };
      if (k + 2 * width >= parts) {
        merge();
      } else {
        tasks.push_back(workers().start(WorkerKind::sort, merge));
      }
    }
    for (Task& t : tasks) t.join();
  }
}

}  // namespace av
