// The two readings of a map's items and the pair counts.
#include "maps/item_counts.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "tablestore/host.h"

namespace av::maps {
namespace {

// What an item's entry costs beside its texts: the hash node, the label and the count.
constexpr size_t kBytesPerItem = 128;

}  // namespace

// Works on its own copy because nth_element reorders it: position most then holds the (most+1)-th
// largest count without a full sort. With counts 9, 7, 7, 5, a floor of 2 and most 2, counts[2] is
// 7, so the minimum is 8 and only the 9 stays.
int64_t minimumKeepingAtMost(std::vector<int64_t> counts, int64_t floor, size_t most) {
  if (counts.size() <= most) return floor;
  std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(most), counts.end(),
                   std::greater<int64_t>());
  return std::max(floor, counts[most] + 1);
}

uint64_t keyHash(std::string_view key) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, then the finaliser of splitmix64
  for (const char c : key) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash from platform to platform.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // The shifts carry high bits into the low ones, on which countRecord's modulo depends when it
  // splits hashes into parts.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

PairCounts::PairCounts(int32_t vertices)
    : vertices_(vertices),
      counts_(static_cast<size_t>(vertices) * static_cast<size_t>(vertices > 0 ? vertices - 1 : 0) / 2, 0) {}

// Needs 0 <= a < b < vertices_. Row a starts after the shorter rows before it: with 4 vertices,
// row 0 takes cells 0 to 2, and (1, 3) gives 4 - 1 + 1 = 4.
size_t PairCounts::cell(int32_t a, int32_t b) const {
  const size_t n = static_cast<size_t>(vertices_);
  const size_t i = static_cast<size_t>(a);
  return i * n - i * (i + 1) / 2 + static_cast<size_t>(b - a - 1);
}

void PairCounts::addRecord(std::vector<int32_t>& items) {
  // Ascending order puts the smaller number first in each pair, as cell requires; finish passes
  // vertices in id order, which need not be ascending.
  std::sort(items.begin(), items.end());
  for (size_t i = 0; i < items.size(); ++i) {
    for (size_t j = i + 1; j < items.size(); ++j) ++counts_[cell(items[i], items[j])];
  }
}

std::vector<Edge> PairCounts::links() const {
  std::vector<Edge> links;
  for (int32_t a = 0; a < vertices_; ++a) {
    for (int32_t b = a + 1; b < vertices_; ++b) {
      const uint32_t w = counts_[cell(a, b)];
      if (w > 0) links.push_back(Edge{a, b, static_cast<int64_t>(w)});
    }
  }
  return links;
}

ItemCounter::ItemCounter(int64_t floor, int parts) : floor_(floor), parts_(std::max(parts, 1)) {}

void ItemCounter::startPart(int part) {
  part_ = part;
  hashes_.clear();
}

void ItemCounter::countRecord(const std::vector<ItemText>& items) {
  recordHashes_.clear();
  for (const ItemText& item : items) {
    const uint64_t h = keyHash(item.key);
    // Equal keys have equal hashes and so fall into the same part, which makes each part's counts
    // complete in themselves.
    if (h % static_cast<uint64_t>(parts_) == static_cast<uint64_t>(part_)) recordHashes_.push_back(h);
  }
  std::sort(recordHashes_.begin(), recordHashes_.end());
  const auto end = std::unique(recordHashes_.begin(), recordHashes_.end());
  hashes_.insert(hashes_.end(), recordHashes_.begin(), end);
}

// Sorting brings equal hashes together, so the length of a run is the number of records that hold
// the item.
void ItemCounter::endPart() {
  std::sort(hashes_.begin(), hashes_.end());
  for (size_t i = 0; i < hashes_.size();) {
    checkInterrupt();
    size_t j = i;
    while (j < hashes_.size() && hashes_[j] == hashes_[i]) ++j;
    ++candidates_;
    largest_.push(Counted{static_cast<int64_t>(j - i), hashes_[i]});
    // The heap's top is its smallest entry, so the largest counts stay. One more than kMostItems
    // is held because minimumKeepingAtMost needs the count just past the limit.
    if (largest_.size() > kMostItems + 1) largest_.pop();
    i = j;
  }
  hashes_.clear();
  // clear alone would keep the capacity allocated.
  hashes_.shrink_to_fit();
}

// Empties largest_ as it reads it, so it works once, after the last endPart.
void ItemCounter::chooseMinimum() {
  std::vector<Counted> kept;
  while (!largest_.empty()) {
    kept.push_back(largest_.top());
    largest_.pop();
  }
  std::vector<int64_t> counts;
  for (const Counted& c : kept) counts.push_back(c.first);
  minimum_ = minimumKeepingAtMost(counts, floor_);
  for (const Counted& c : kept) {
    if (c.first >= minimum_) reaching_.insert(c.second);
  }
}

void ItemCounter::collectRecord(const std::vector<ItemText>& items) {
  const size_t start = recordItems_.size();
  for (const ItemText& item : items) {
    // A different key with the same hash gets through here; finish drops it if its exact count is
    // below the minimum.
    if (!every_ && reaching_.count(keyHash(item.key)) == 0) continue;
    // A new key's id is the next index into labels_ and counts_, which grow together; a known key
    // keeps its id and first label.
    auto [at, added] = ids_.emplace(item.key, static_cast<int32_t>(labels_.size()));
    if (added) {
      labels_.push_back(item.label);
      counts_.push_back(0);
      keyBytes_ += item.key.size() + item.label.size() + kBytesPerItem;
    }
    recordItems_.push_back(at->second);
  }
  // Only this record's tail is sorted and made distinct, so ids 5, 2, 5 become 2, 5 and each count
  // rises by one.
  std::sort(recordItems_.begin() + static_cast<std::ptrdiff_t>(start), recordItems_.end());
  recordItems_.erase(std::unique(recordItems_.begin() + static_cast<std::ptrdiff_t>(start), recordItems_.end()),
                     recordItems_.end());
  for (size_t i = start; i < recordItems_.size(); ++i) ++counts_[static_cast<size_t>(recordItems_[i])];
  if (recordItems_.size() > start) recordEnds_.push_back(recordItems_.size());
}

CountedMap ItemCounter::finish() {
  if (every_) {
    candidates_ = static_cast<int64_t>(counts_.size());
    minimum_ = minimumKeepingAtMost(counts_, floor_);
  }
  CountedMap map;
  map.candidates = candidates_;
  map.minimum = minimum_;
  std::vector<int32_t> order;
  for (size_t id = 0; id < counts_.size(); ++id) {
    if (counts_[id] >= minimum_) order.push_back(static_cast<int32_t>(id));
  }
  // Ids follow first appearance, and the stable sort keeps that order among equal counts.
  std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
    return counts_[static_cast<size_t>(a)] > counts_[static_cast<size_t>(b)];
  });
  // Stays -1 for items below the minimum, which the loop over the records then skips.
  std::vector<int32_t> vertexOf(counts_.size(), -1);
  for (size_t v = 0; v < order.size(); ++v) {
    const size_t id = static_cast<size_t>(order[v]);
    vertexOf[id] = static_cast<int32_t>(v);
    map.labels.push_back(labels_[id]);
    map.counts.push_back(counts_[id]);
  }
  PairCounts pairs(static_cast<int32_t>(order.size()));
  std::vector<int32_t> record;
  size_t start = 0;
  for (const size_t end : recordEnds_) {
    checkInterrupt();
    record.clear();
    for (size_t i = start; i < end; ++i) {
      const int32_t v = vertexOf[static_cast<size_t>(recordItems_[i])];
      if (v >= 0) record.push_back(v);
    }
    pairs.addRecord(record);
    start = end;
  }
  map.links = pairs.links();
  return map;
}

}  // namespace av::maps
