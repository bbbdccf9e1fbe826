// The item sets of the records, read through the store: authors, countries and keywords from the
// line table `data`, the cited references from `cr`, the records' keys and times cited from `core`.
// Record k is the k-th record of the input, the k-th row of core.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "maps/readings.h"
#include "tablestore/text.h"

namespace av::maps {

// Records with more authors than this are left out of the co-authorship map.
constexpr size_t kMostAuthors = 25;

// The lines of the fields the maps read, of one record. A line cut into pieces is one line again:
// a piece ending with "|||" and the continuation row after it are joined without the marker.
struct RecordFields {
  int64_t record = 0;
  std::vector<Text> authors;    // AU: one line per author
  std::vector<Text> addresses;  // C1: one line per address
  Text keywords;                // DE and ID: each field's lines joined with a blank, ";" between fields
};

// Takes the rows of the line table in order and hands on each record's fields when it ends.
// Records start as the record table's rows do: at the first tag holding the letters PT, then at
// every tag "PT ".
class LineFieldReader {
 public:
  explicit LineFieldReader(std::function<void(const RecordFields&)> each) : each_(std::move(each)) {}
  void row(std::string_view tag, std::string_view data);
  void end();

 private:
  enum class Field { None, Authors, Addresses, Keywords };
  void endField();
  void endRecord();
  std::function<void(const RecordFields&)> each_;
  bool started_ = false;
  RecordFields fields_;
  Field field_ = Field::None;
  std::vector<Text> lines_;  // of the field under way
  bool cut_ = false;         // its last line ends with the cut marker
};

// The items of one record in each map.
struct RecordItems {
  std::vector<ItemText> authors;  // empty for a record of more than kMostAuthors
  std::vector<ItemText> countries;
  std::vector<ItemText> keywords;
};
void itemsOf(const RecordFields& fields, RecordItems& items);

// Walks the line table (data.dbf).
void readLineTable(const std::function<void(const RecordFields&)>& each);
// Walks cr.dbf: each record's cited reference texts (as stored, without trailing blanks), key and
// label alike; records without references are not handed on.
void readCitedReferences(const std::function<void(int64_t record, const std::vector<ItemText>& refs)>& each);

struct RecordEntry {
  Text label;  // the citation key, lower-cased as lcs.net shows it
  int64_t timesCited = 0;
};
// The rows of core.dbf in order.
std::vector<RecordEntry> readRecords();
// The rows of the line table and of cr.dbf, for sharing out memory.
int64_t lineTableRows();
int64_t referenceRows();

}  // namespace av::maps
