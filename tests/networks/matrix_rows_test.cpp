// The matrix lines made on helper threads: the same bytes, in record order, as one line after
// another made in place, whatever the number of threads and the size of the groups.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "networks/matrix_rows.h"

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

std::string madeMatrix(int64_t k, const std::vector<Columns>& records, unsigned threads, size_t groupBytes) {
  std::string out;
  {
    MatrixRows rows(
        k, [&](std::vector<char>&& text) { out.append(text.data(), text.size()); }, threads, groupBytes);
    for (const Columns& c : records) rows.add(c);
    rows.finish();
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
    for (unsigned threads : {0u, 1u, 3u}) {
      for (size_t group : {size_t{1}, size_t{7}, size_t{1} << 20}) {
        EXPECT_EQ(madeMatrix(c.k, c.records, threads, group), modelMatrix(c.k, c.records))
            << threads << " threads, groups of " << group << " bytes";
      }
    }
  }
}

TEST(MatrixRows, ManyGroupsOnManyThreadsStayInRecordOrder) {
  std::mt19937 random(7);
  const int64_t k = 997;
  std::vector<Columns> records(5000);
  for (Columns& c : records) {
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) c.push_back(static_cast<int64_t>(random() % (k + 2)));
  }
  const std::string want = modelMatrix(k, records);
  EXPECT_EQ(madeMatrix(k, records, 4, 3 * 1024), want);
  EXPECT_EQ(madeMatrix(k, records, 0, size_t{1} << 16), want);
}

TEST(MatrixRows, AnEarlyEndStopsTheHelpers) {
  // A sink that fails (the error dialogue's Quit unwinds) leaves the helpers to be stopped by the
  // destructor, with groups still waiting.
  struct Stop {};
  EXPECT_THROW(
      {
        MatrixRows rows(
            100, [](std::vector<char>&&) { throw Stop{}; }, 3, 64);
        for (int i = 0; i < 1000; ++i) rows.add({1, 50});
        rows.finish();
      },
      Stop);
}

}  // namespace
}  // namespace av
