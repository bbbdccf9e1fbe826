// Exact top-k counts in bounded memory, by hash parts read one at a time.
#include "report/top_counts.h"

#include <algorithm>

namespace av {
namespace {

// FNV-1a of the bytes: the same parts on every system.
uint64_t hashOf(std::string_view bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

bool bytesLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

bool ranksBefore(const Counted& a, const Counted& b) {
  if (a.count != b.count) return a.count > b.count;
  return bytesLess(a.value, b.value);
}

void TopCounts::add(std::string_view value) {
  ++passTotal_;
  if (overflowed_) return;
  if (parts_ > 1 && static_cast<int>(hashOf(value) % static_cast<uint64_t>(parts_)) != part_) return;
  key_.assign(value.data(), value.size());  // reuses its capacity: no allocation per row
  auto found = counts_.find(key_);
  if (found != counts_.end()) {
    ++found->second;
    return;
  }
  if (counts_.size() >= maxDistinct_) {
    overflowed_ = true;  // this split holds too many values: split finer and read again
    counts_.clear();
    return;
  }
  counts_.emplace(key_, 1);
}

// Merges the best k of this part into the result; only those k are copied out of the table.
void TopCounts::keepBest() {
  distinct_ += static_cast<int64_t>(counts_.size());
  using Entry = const std::pair<const Text, int64_t>*;
  std::vector<Entry> entries;
  entries.reserve(counts_.size());
  for (const auto& entry : counts_) entries.push_back(&entry);
  const size_t keep = std::min(k_, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end(),
                    [](Entry a, Entry b) {
                      if (a->second != b->second) return a->second > b->second;
                      return bytesLess(a->first, b->first);
                    });
  for (size_t i = 0; i < keep; ++i) top_.push_back(Counted{entries[i]->first, entries[i]->second});
  counts_.clear();
  std::sort(top_.begin(), top_.end(), ranksBefore);
  if (top_.size() > k_) top_.resize(k_);
}

bool TopCounts::nextPass() {
  total_ = passTotal_;
  passTotal_ = 0;
  if (overflowed_) {
    overflowed_ = false;
    parts_ *= 2;
    part_ = 0;
    top_.clear();
    distinct_ = 0;
    counts_ = std::unordered_map<Text, int64_t>();  // gives the table's memory back
    return true;
  }
  keepBest();
  if (++part_ < parts_) return true;
  return false;
}

void TopRows::offer(int64_t count, std::string_view value) {
  if (k_ == 0 || count <= 0) return;
  if (top_.size() == k_ && count <= top_.back().count) return;  // a tie keeps the earlier row
  auto at =
      std::upper_bound(top_.begin(), top_.end(), count, [](int64_t c, const Counted& kept) { return c > kept.count; });
  top_.insert(at, Counted{Text(value), count});
  if (top_.size() > k_) top_.pop_back();
}

}  // namespace av
