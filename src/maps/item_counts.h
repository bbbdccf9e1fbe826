// Counting the items of a map and the pairs among those kept, in memory bounded by the items kept.
//
// The records' item sets are read twice. The first reading counts every item by a 64-bit hash of
// its key, one hash per record and item (a record repeating an item adds 1 once), sorted and
// counted in runs; of the counts it keeps only the 1,001 largest, which decide the minimum. The
// first reading can be split into parts by hash, each a reading of its own, so that its hashes fit
// the memory that the budget leaves. The second reading takes the exact keys of the items whose
// hash reached the minimum, counts them again exactly and notes each record's kept items, from which
// the pairs are counted among the kept items only. Where the distinct items fit the memory at hand,
// one exact reading does instead: every item counted by its key, each record's items noted.
#pragma once

#include <cstdint>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "maps/readings.h"
#include "maps/weighted_graph.h"

namespace av::maps {

// The most items a map keeps.
constexpr size_t kMostItems = 1000;

// The smallest minimum of at least `floor` that leaves at most `most` of the counts at or above it:
// above the (most+1)-th largest count, so that items of equal count are kept or left out together.
int64_t minimumKeepingAtMost(std::vector<int64_t> counts, int64_t floor, size_t most = kMostItems);

uint64_t keyHash(std::string_view key);

// A map's kept items, in the order of its vertices (largest count first, then in the order the
// records first named them), with the links among them.
struct CountedMap {
  int64_t candidates = 0;  // distinct items before the minimum
  int64_t minimum = 0;
  std::vector<Text> labels;
  std::vector<int64_t> counts;
  std::vector<Edge> links;  // sorted by (a, b), a < b
};

// Counts the pairs among `vertices` items from each record's list of distinct item numbers.
class PairCounts {
 public:
  explicit PairCounts(int32_t vertices);
  void addRecord(std::vector<int32_t>& items);  // sorts it
  std::vector<Edge> links() const;

 private:
  size_t cell(int32_t a, int32_t b) const;
  int32_t vertices_;
  std::vector<uint32_t> counts_;  // the upper triangle, row by row
};

class ItemCounter {
 public:
  ItemCounter(int64_t floor, int parts);

  // First reading, part by part (0 .. parts-1): the items of one record each time.
  void startPart(int part);
  void countRecord(const std::vector<ItemText>& items);
  void endPart();
  // After the last part: the minimum and the hashes that reach it.
  void chooseMinimum();
  int64_t minimum() const { return minimum_; }

  // Second reading: the items of every record again, in record order.
  void collectRecord(const std::vector<ItemText>& items);
  CountedMap finish();

  // One exact reading instead of the two: collectRecord then counts every item, and finish
  // chooses the minimum from those counts.
  void countEveryItem() { every_ = true; }
  // The bytes that the exact keys and the records' items hold, about.
  size_t memoryBytes() const {
    return keyBytes_ + recordItems_.size() * sizeof(int32_t) + recordEnds_.size() * sizeof(size_t);
  }

 private:
  using Counted = std::pair<int64_t, uint64_t>;  // count, hash
  int64_t floor_;
  int parts_;
  int part_ = 0;
  std::vector<uint64_t> hashes_;  // of the part under way
  std::vector<uint64_t> recordHashes_;
  std::priority_queue<Counted, std::vector<Counted>, std::greater<Counted>> largest_;
  int64_t candidates_ = 0;
  int64_t minimum_ = 0;
  std::unordered_set<uint64_t> reaching_;
  bool every_ = false;
  size_t keyBytes_ = 0;
  std::unordered_map<Text, int32_t> ids_;  // exact keys of the items whose hash reached the minimum
  std::vector<Text> labels_;               // by id: the label first read
  std::vector<int64_t> counts_;            // by id
  std::vector<int32_t> recordItems_;       // each record's ids, records one after the other
  std::vector<size_t> recordEnds_;
};

}  // namespace av::maps
