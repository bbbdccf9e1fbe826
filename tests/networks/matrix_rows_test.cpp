// The matrix lines made in groups: the same bytes, in record order, as one line after another made
// in place, whatever the size of the groups, and whether helpers or the makers made them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "networks/matrix_rows.h"
#include "tablestore/workers.h"

namespace av {
namespace {

using Columns = std::vector<int64_t>;

// The plain model: k "0" per line, "1" at every column from 1 to k, CR LF between lines.
std::string modelMatrix(int64_t k, const std::vector<Columns>& records) {
  std::string out;
  for (size_t r = 0; r < records.size(); ++r) {
    if (r > 0) out += "\r\n";
    std::string line(static_cast<size_t>(k), '0');
    for (int64_t c : records[r]) {
      if (c >= 1 && c <= k) line[static_cast<size_t>(c - 1)] = '1';
    }
    out += line;
  }
  return out;
}

// The groups' makers are kept and called once the rows are gone, as the writer thread may. With
// helpers, the groups' text is made by workers while the rows are added; without, by the makers.
std::string madeMatrix(int64_t k, const std::vector<Columns>& records, size_t groupBytes, bool helpers) {
  const ScopedWorkerBudget cores(helpers ? 3 : 0);
  std::vector<std::pair<size_t, MatrixRows::Make>> groups;
  {
    MatrixRows rows(
        k,
        [&](size_t n, MatrixRows::Make make, size_t makerBytes) {
          EXPECT_GT(makerBytes, 0u);
          groups.emplace_back(n, std::move(make));
        },
        groupBytes);
    for (const Columns& c : records) rows.add(c);
    rows.finish();
  }
  std::string out;
  for (const auto& [n, make] : groups) {
    std::string text(n + 1, '?');
    const char* bytes = make(text.data());
    EXPECT_EQ(text.back(), '?') << "made past its length";
    out.append(bytes, n);
  }
  return out;
}

TEST(MatrixRows, SmallCasesGiveTheModelsBytes) {
  struct Case {
    const char* name;
    int64_t k;
    std::vector<Columns> records;
  };
  const std::vector<Case> cases = {
      {"no records", 3, {}},
      {"one record", 3, {{2}}},
      {"a record citing a column twice", 3, {{1, 3, 3}, {}}},
      {"no columns: empty lines", 0, {{}, {1}, {}}},
      {"one column", 1, {{1}, {}, {1}}},
      {"columns outside 1 to k are ignored", 2, {{0, 3, -1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t group : {size_t{0}, size_t{1}, size_t{7}, size_t{1} << 20}) {
      for (bool helpers : {false, true}) {
        EXPECT_EQ(madeMatrix(c.k, c.records, group, helpers), modelMatrix(c.k, c.records))
            << "groups of " << group << " bytes, helpers " << helpers;
      }
    }
  }
}

TEST(MatrixRows, ManyGroupsStayInRecordOrder) {
  std::mt19937 random(7);
  const int64_t k = 997;
  std::vector<Columns> records(5000);
  for (Columns& c : records) {
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) c.push_back(static_cast<int64_t>(random() % (k + 2)));
  }
  const std::string want = modelMatrix(k, records);
  for (bool helpers : {false, true}) {
    EXPECT_EQ(madeMatrix(k, records, 3 * 1024, helpers), want);
    EXPECT_EQ(madeMatrix(k, records, 0, helpers), want);
  }
}

}  // namespace
}  // namespace av
