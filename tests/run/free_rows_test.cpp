// The free rows: wrapped warnings and notes that come back after a clear, and sizes as people read them.
#include "run/free_rows.h"

#include <gtest/gtest.h>

#include "tablestore/sizes.h"

namespace av {
namespace {

TEST(FreeRows, TextsWrapAtBlanksWithinTheWidth) {
  using Rows = std::vector<std::string>;
  // An empty text gives no row at all, not one empty row.
  EXPECT_EQ(wrapText("", 10), Rows{});
  EXPECT_EQ(wrapText("short", 10), Rows{"short"});
  // "three four" has 10 characters, one too many for 9, so it is split.
  EXPECT_EQ(wrapText("one two three four", 9), (Rows{"one two", "three", "four"}));
  // The first word fills the width exactly; the blank after it is dropped and does not count.
  EXPECT_EQ(wrapText("exactly10c next", 10), (Rows{"exactly10c", "next"}));
  // Without a blank the text is cut at the width.
  EXPECT_EQ(wrapText("abcdefghijkl", 5), (Rows{"abcde", "fghij", "kl"}));
  // "a b c d e; f" would fit in 12, but the break after the semicolon wins.
  EXPECT_EQ(wrapText("a b c d e; f g", 12), (Rows{"a b c d e;", "f g"}));  // after "; " in the row's second half
  EXPECT_EQ(wrapText("a; b c d e f g", 12), (Rows{"a; b c d e f", "g"}));  // a "; " too early: at a blank
}

TEST(FreeRows, WarningsThenNotesFromRow17AndBackAfterAClear) {
  Screen s(25, 80);
  LastingLines lines;
  // 70 + 1 + 20 characters exceed the 80 columns, so this warning takes rows 17 and 18.
  EXPECT_TRUE(lines.addWarning(std::string(70, 'a') + " " + std::string(20, 'b')));
  // A repeated warning is refused and takes no row, which keeps "second warning" on row 19.
  EXPECT_FALSE(lines.addWarning(std::string(70, 'a') + " " + std::string(20, 'b')));
  lines.setNote("size", "first size");
  EXPECT_TRUE(lines.addWarning("second warning"));
  // The same key replaces the earlier note, and notes stay below warnings whatever the order of
  // the calls.
  lines.setNote("size", "mtrx.txt: 3 columns");
  s.setPos(5, 7);
  lines.draw(s);
  EXPECT_EQ(s.rowText(17), std::string(70, 'a'));
  EXPECT_EQ(s.rowText(18), std::string(20, 'b'));
  EXPECT_EQ(s.rowText(19), "second warning");
  EXPECT_EQ(s.rowText(20), "mtrx.txt: 3 columns");
  EXPECT_EQ(s.rowText(21), "");
  // draw puts the cursor back where it was.
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.col(), 7);
  s.clear();
  lines.draw(s);
  EXPECT_EQ(s.rowText(19), "second warning");
}

TEST(FreeRows, RowsAboveTheProgressRowOnly) {
  Screen s(25, 80);
  LastingLines lines;
  // Seven rows are free from row 17 on, so warnings 0 to 6 are drawn and 7 to 9 are only kept.
  for (int i = 0; i < 10; ++i) lines.addWarning("warning " + std::to_string(i));
  s.setPos(kProgressRow, 0);
  s.put("progress");
  lines.draw(s);
  EXPECT_EQ(s.rowText(kLastLastingRow), "warning 6");
  EXPECT_EQ(s.rowText(kProgressRow), "progress");
  EXPECT_EQ(lines.warnings().size(), 10u);
  EXPECT_EQ(lines.warningsShown(), 7u);  // the end of a run repeats the other three on a terminal
}

TEST(Sizes, BytesAsSizesWithTheShareDone) {
  const struct {
    int64_t bytes;
    // 999960 would round to 1000.0 KB and therefore moves up to 1.0 MB.
    const char* text;
  } sizes[] = {{0, "0 bytes"},
               {999, "999 bytes"},
               {1000, "1.0 KB"},
               {12345, "12.3 KB"},
               {999960, "1.0 MB"},
               {2727839998, "2.7 GB"},
               {int64_t{1} << 32, "4.3 GB"},  // the largest index file
               {int64_t{68} * 1000 * 1000 * 1000, "68.0 GB"}};
  for (const auto& c : sizes) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
  // Both figures use the unit of the total, and the share is cut, not rounded: 43.99 gives 43%.
  EXPECT_EQ(sizeOfText(1200000000, 2727839998), "1.2 of 2.7 GB (43%)");
  EXPECT_EQ(sizeOfText(67108864, 2727839998), "0.1 of 2.7 GB (2%)");
  // With a total of 0 only the size done is shown, without a share.
  EXPECT_EQ(sizeOfText(300658900, 0), "300.7 MB");
  EXPECT_EQ(sizeOfText(5, 5), "5 of 5 bytes (100%)");
}

}  // namespace
}  // namespace av
