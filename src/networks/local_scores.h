// Local citation scores: how many arcs of a within-set network point to each record, and the table
// lcs.dbf that lists both scores of every record beside its global score, for sorting the set in
// any table program.
//
// lcs.dbf, one row per row of core, in record order (record length 1 + 8 + 80 + 8 + 8 + 6 + 4 + 80 = 195):
//
//   field    type width  content
//   nr       C    8      the record identifier (n1, n2, ...)
//   cr       C    80     the record's citation key as core holds it
//   lcs      N    8      local citation score by key: the arcs into the record in lcs.net
//   lcsdoi   N    8      local citation score by key or DOI: the arcs into it in lcsdoi.net
//   tc       N    6      times cited (TC of the export), the global citation score
//   py       N    4      the year of publication (VAL of core's py; 0 when it has none)
//   au       C    80     the first author as the key begins with it (the AU name without commas)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace av {

class LocalScores {
 public:
  explicit LocalScores(int64_t records) : arcs_(static_cast<size_t>(records > 0 ? records : 0), 0) {}
  // One arc more into the record with this row number; a number outside the table is passed over.
  void cite(int64_t recno) {
    if (recno >= 1 && static_cast<size_t>(recno) <= arcs_.size()) ++arcs_[static_cast<size_t>(recno - 1)];
  }
  int64_t of(int64_t recno) const {
    return recno >= 1 && static_cast<size_t>(recno) <= arcs_.size() ? arcs_[static_cast<size_t>(recno - 1)] : 0;
  }

 private:
  std::vector<int64_t> arcs_;
};

// Writes lcs.dbf from core (opened in work area 5) into work area 4, where it stays open. Its
// structure table lcs_temp.dbf is removed again.
void writeLocalScores(const LocalScores& byKey, const LocalScores& byKeyOrDoi);

}  // namespace av
