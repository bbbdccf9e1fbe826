// The most frequent values of a table column, counted exactly in bounded memory.
//
// The values are counted in a hash table. When more distinct values arrive than the bound allows,
// the values are split by a hash of their bytes into 2, 4, 8 ... parts and the column is read once
// per part; each part's most frequent values are merged into the result. So a column of any size
// needs memory for at most `maxDistinct` values and k results.
//
//   TopCounts authors(20, kMaxDistinct);
//   do {
//     walk the table: authors.add(value) for every row
//   } while (authors.nextPass());
//
// Ranking: higher count first; equal counts in ascending byte order of the value.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tablestore/text.h"

namespace av {

struct Counted {
  Text value;
  int64_t count = 0;
};

// a ranks before b: higher count, then lower bytes.
bool ranksBefore(const Counted& a, const Counted& b);

class TopCounts {
 public:
  TopCounts(size_t k, size_t maxDistinct) : k_(k), maxDistinct_(maxDistinct > 0 ? maxDistinct : 1) {}

  // One occurrence of a value in the current pass.
  void add(std::string_view value);
  // Ends a pass over the values; true when the caller must read them all once more.
  bool nextPass();

  const std::vector<Counted>& top() const { return top_; }  // valid once nextPass returned false
  int64_t distinct() const { return distinct_; }            // the number of distinct values
  int64_t total() const { return total_; }                  // the occurrences of the last full read
  int parts() const { return parts_; }

 private:
  void keepBest();

  size_t k_;
  size_t maxDistinct_;
  int parts_ = 1;
  int part_ = 0;
  bool overflowed_ = false;
  std::unordered_map<Text, int64_t> counts_;
  Text key_;  // the value being looked up
  std::vector<Counted> top_;
  int64_t distinct_ = 0;
  int64_t total_ = 0;
  int64_t passTotal_ = 0;
};

// The k best of a stream of counted values, kept as they come (for a table that already holds one
// row per value with its count, such as cr1).
class TopRows {
 public:
  explicit TopRows(size_t k) : k_(k) {}
  // A row with its count; rows come in the order that breaks ties (earlier ranks first).
  void offer(int64_t count, std::string_view value);
  const std::vector<Counted>& top() const { return top_; }

 private:
  size_t k_;
  std::vector<Counted> top_;  // best first
};

}  // namespace av
