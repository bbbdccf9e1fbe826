#include <gtest/gtest.h>

#include "import/import_fixture.h"
#include "import/passes.h"

namespace av {
namespace {

using testing::cell;
using testing::number;
using testing::rows;

std::string text(int n, char first) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(i % 9 == 8 ? ' ' : static_cast<char>(first + i % 26));
  return s;
}

// The rows of a person table as (nr, au, aunr) lines.
std::vector<std::string> persons(const char* table) {
  std::vector<std::string> out;
  for (int64_t r = 1; r <= rows(table); ++r) {
    out.push_back(cell(table, r, "nr") + "|" + cell(table, r, "au") + "|" + std::to_string(number(table, r, "aunr")));
  }
  return out;
}

class LongFieldsTest : public testing::ScratchDirTest {};

TEST_F(LongFieldsTest, FieldsAreTheInputTextWithCutLinesWhole) {
  const std::string title = text(420, 'A');      // cut into three or more pieces
  const std::string abstract = text(1500, 'a');  // many pieces
  const std::string categories = "Physics; " + text(300, 'P');
  const std::string email = "first.author@" + text(230, 'e') + ".org";
  const std::string exportText =
      "PT J\nXX " + std::string(86, 'x') +
      "\n"  // the TI line starts at byte 95: cuts after 2 and 102 bytes
      "TI " +
      title +
      "\nAU Smith, J\n   Doe, A\n   Roe, B\n   Poe, C\n   Loe, D\n"
      "AF Smith, John\n   Doe, Anne\n"
      "SO JOURNAL OF\n   TESTS\nSE SERIES\nXX unknown tag\n"
      "SC " +
      categories +
      "\nWC Physics, Applied\n"
      "DE  alpha; beta\n   gamma\nID  one; two\n"
      "FU Fund A\nFX Thanks to\n   everyone.\n"
      "AB " +
      abstract +
      "\n"
      "EM " +
      email +
      "\n   second@example.org\n"
      "ER\n\nPT J\nTI Second\nDE  kept blank\nFU Fund B\n   more\nAB short\nAU Solo, X\nER\nEF\n";
  testing::importThroughPersons(exportText);
  ASSERT_TRUE(raised_.empty()) << raised_.front();

  ASSERT_EQ(rows("core"), 2);
  EXPECT_EQ(cell("core", 1, "ti"), title.substr(0, 254));
  EXPECT_EQ(cell("core", 1, "so"), "JOURNAL OF TESTS");
  EXPECT_EQ(cell("core", 1, "se"), "SERIES");
  EXPECT_EQ(cell("core", 1, "sc"), categories.substr(0, 254));
  EXPECT_EQ(cell("core", 1, "wc"), "Physics, Applied");
  EXPECT_EQ(cell("core", 1, "de"), "alpha; beta gamma");  // continuation: leading blank removed
  EXPECT_EQ(cell("core", 1, "id"), " one; two");          // one line: the blank stays
  EXPECT_EQ(cell("core", 1, "fu"), "Fund A");
  EXPECT_EQ(cell("core", 1, "fu_long"), "");
  EXPECT_EQ(cell("core", 1, "fx"), "Thanks to everyone.");
  EXPECT_EQ(cell("core", 1, "fx_long"), "Thanks to everyone.");
  EXPECT_EQ(cell("core", 1, "ab"), abstract);
  EXPECT_EQ(cell("core", 2, "ti"), "Second");
  EXPECT_EQ(cell("core", 2, "de"), " kept blank");
  EXPECT_EQ(cell("core", 2, "fu_long"), "Fund B more");
  EXPECT_EQ(cell("core", 2, "ab"), "short");

  EXPECT_EQ(persons("au"), (std::vector<std::string>{"n1|Smith, J|1", "n1|Doe, A|2", "n1|Roe, B|3", "n1|Poe, C|4",
                                                     "n1|Loe, D|5", "n2|Solo, X|1"}));
  EXPECT_EQ(persons("af"), (std::vector<std::string>{"n1|Smith, John|1", "n1|Doe, Anne|2"}));
  EXPECT_EQ(persons("em"), (std::vector<std::string>{"n1|" + email.substr(0, 80) + "|1", "n1|second@example.org|2"}));
}

TEST_F(LongFieldsTest, MemoIsWrittenOncePerField) {
  std::string abstract;
  for (int i = 0; i < 300; ++i) abstract += (i ? "\n   " : "") + text(70, 'a');
  testing::importThroughPersons("PT J\nAB " + abstract + "\nER\nEF\n");
  // One text of about 300 x 71 bytes: a few dozen blocks, not one text per line.
  EXPECT_LT(readFile("core.dbt").size(), 512u * 60);
  std::string joined;
  for (int i = 0; i < 300; ++i) joined += (i ? " " : "") + text(70, 'a');
  EXPECT_EQ(cell("core", 1, "ab"), TRIM(joined));
}

TEST_F(LongFieldsTest, EmptyPieceAtAChunkBoundaryThenARealContinuation) {
  // The TI line fills the second chunk exactly: its piece is cut, the piece after it is empty,
  // and the real continuation line must follow with one blank.
  const std::string titleLine = "TI " + text(97, 'T');  // 100 bytes: the whole second chunk
  testing::importThroughPersons("PT J\n" + std::string(94, 'x') + "\n" + titleLine + "\n   wraps\nER\n");
  ASSERT_NE(readFile("data2.txt").find("|||\r\n   \r\n   wraps"), std::string::npos);
  EXPECT_EQ(cell("core", 1, "ti"), text(97, 'T') + " wraps");
}

TEST_F(LongFieldsTest, TitleCutAtTheEndOfAnExportWithoutFinalLineBreak) {
  // The TI line starts at byte 97 and the file ends 8 bytes into the third chunk: the last chunk
  // holds no line break, so the title's last piece ends with a marker that no continuation row
  // follows. The title still comes back without it.
  const std::string title = text(108, 'T');
  testing::importThroughPersons("PT J\nXX " + std::string(88, 'x') + "\nTI " + title);
  ASSERT_EQ(readFile("data2.txt").substr(99),
            "TI " + title.substr(0, 100) + "|||\r\n   " + title.substr(100) + std::string(92, ' ') + "|||\r\n");
  EXPECT_EQ(cell("core", 1, "ti"), title.substr(0, 107));  // its last byte is a blank
}

TEST_F(LongFieldsTest, ContinuationRunningToTheEndOfTheTable) {
  testing::importThroughPersons("PT J\nAU A, B\n   C, D");
  EXPECT_EQ(persons("au"), (std::vector<std::string>{"n1|A, B|1", "n1|C, D|2"}));
}

}  // namespace
}  // namespace av
