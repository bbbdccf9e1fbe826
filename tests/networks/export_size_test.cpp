// The export's measure: columns per threshold, the bytes of temp.txt and mtrx.txt, the disk check.
#include "networks/export_size.h"

#include <gtest/gtest.h>

namespace av {
namespace {

CitationCounts countsOf(std::initializer_list<int64_t> freqs) {
  CitationCounts c;
  for (int64_t f : freqs) c.add(f);
  return c;
}

TEST(ExportSize, ColumnsKeptByEachThreshold) {
  const CitationCounts c = countsOf({1, 1, 2, 3, 3, 3, 150});
  EXPECT_EQ(c.highest(), 150);
  const struct { int64_t threshold, kept; } cases[] = {{-3, 7}, {0, 7}, {1, 5}, {2, 4}, {3, 1}, {99, 1}, {100, 1}};
  for (const auto& t : cases) EXPECT_EQ(c.keptAbove(t.threshold), t.kept) << t.threshold;
  EXPECT_EQ(CitationCounts().keptAbove(0), 0);
  EXPECT_EQ(CitationCounts().highest(), 0);
}

// Three records of k = 3: 3 lines (3 x 5) without the last CR LF.
TEST(ExportSize, MatrixBytesAreRowsTimesColumnsAndLineBreaks) {
  EXPECT_EQ(matrixBytes(3, 3), 13);
  EXPECT_EQ(matrixBytes(0, 3), 0);
  // 20,000 records at 136,390 columns: 2.7 GB.
  EXPECT_EQ(matrixBytes(20000, 136390), int64_t{20000} * 136392 - 2);
}

TEST(ExportSize, DiskCheckCountsWhatTheExportReplaces) {
  ExportSpace s;
  s.rows = 1000;
  s.citations = 10000;
  const int64_t need = bytesNeeded(s, 5000);
  EXPECT_GT(need, matrixBytes(1000, 5000));
  s.freeBytes = need - 1;
  EXPECT_FALSE(fitsOnDisk(s, 5000));
  s.reclaimed = 1;
  EXPECT_TRUE(fitsOnDisk(s, 5000));
  // An earlier mtrx.txt is erased before the new one is copied, so it is room as well.
  s.reclaimed = 0;
  s.oldMatrix = matrixBytes(1000, 5000);
  EXPECT_TRUE(fitsOnDisk(s, 5000));
  // Free space the system cannot tell never stops the export.
  s = ExportSpace{};
  EXPECT_TRUE(fitsOnDisk(s, 1 << 30));
}

TEST(ExportSize, SmallestFittingThresholdIsNamed) {
  CitationCounts c;
  for (int i = 0; i < 100000; ++i) c.add(1 + i % 40);  // 2,500 references at each count 1..40
  ExportSpace s;
  s.rows = 20000;
  s.freeBytes = bytesNeeded(s, c.keptAbove(30));
  EXPECT_FALSE(fitsOnDisk(s, c.keptAbove(1)));
  EXPECT_EQ(smallestFittingThreshold(c, s, 2), 30);
  EXPECT_EQ(smallestFittingThreshold(c, s, 35), 35);
  s.freeBytes = 0;
  EXPECT_EQ(smallestFittingThreshold(c, s, 2), -1);
}

TEST(ExportSize, NoteAndErrorTexts) {
  ExportSpace s;
  s.rows = 20000;
  s.freeBytes = int64_t{78100} * 1000 * 1000;
  EXPECT_EQ(exportSizeNote(s, 136390), "mtrx.txt: 136390 columns x 20000 rows = 2.7 GB; 78.1 GB free");
  s.freeBytes = -1;
  EXPECT_EQ(exportSizeNote(s, 3), "mtrx.txt: 3 columns x 20000 rows = 100.0 KB; free space unknown");

  s.freeBytes = 1200 * 1000 * 1000;
  const StoreError e = exportSpaceError(s, 136390, 12);
  EXPECT_EQ(e.message(), "Error RUN/1002  Not enough disk space for the export: mtrx.txt");
  EXPECT_TRUE(e.canRetry);
  EXPECT_TRUE(e.canDefault);
  EXPECT_EQ(e.osCode, 0);
  ASSERT_EQ(e.details.size(), 2u);
  EXPECT_EQ(e.details[0].rfind("mtrx.txt needs 2.9 GB", 0), 0u) << e.details[0];
  EXPECT_EQ(e.details[1], "The smallest threshold that fits is 12 (Default, then run again with Y).");
  EXPECT_EQ(exportSpaceError(s, 136390, -1).details[1],
            "No threshold up to 99 fits: free space on this disk, then Retry.");
  for (const std::string& line : e.details) EXPECT_LE(line.size(), 74u) << line;  // one row of the box each
}

}  // namespace
}  // namespace av
