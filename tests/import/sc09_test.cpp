/*
 * Checks how records are counted by subject category and listed as one batch line each. The first
 * tests call the category list, categoryRow and batchLine directly, without files. Sc09Test then
 * fills core and au, runs termListsKeysAbstracts to split the category fields into single terms,
 * and only after that runs SC09, whose wc10.vec, batch.txt and wc10 table are compared byte for
 * byte. A last test repeats SC09 under write faults.
 */
#include "support/fault_sweep.h"
#include "import/categories.h"
#include "import/sc09.h"

#include <gtest/gtest.h>

#include <string>

namespace av {
namespace {

// Indexes here start at 0 while categoryRow counts from 1, so kCategories[106] is row 107.
TEST(CategoryList, Holds224UpperCaseNamesInIndexOrder) {
  ASSERT_EQ(kCategories.size(), 224u);
  EXPECT_STREQ(kCategories[0], "ACOUSTICS");
  EXPECT_STREQ(kCategories[106], "INFORMATION SCIENCE & LIBRARY SCIENCE");
  EXPECT_STREQ(kCategories[223], "ZOOLOGY");
  for (size_t i = 0; i < kCategories.size(); ++i) {
    SCOPED_TRACE(kCategories[i]);
    const std::string name = kCategories[i];
    EXPECT_LE(name.size(), 60u);
    EXPECT_EQ(UPPER(name), name);
    if (i > 0) {
      // As 60-byte index keys the names must ascend, so row order and index order agree.
      std::string a = kCategories[i - 1], b = name;
      // Blank filling makes a short name sort before a longer one that it begins, as HISTORY
      // before HISTORY & PHILOSOPHY OF SCIENCE. The strict comparison also rules out duplicates.
      a.resize(60, ' ');
      b.resize(60, ' ');
      EXPECT_LT(looseCompare(a, b), 0);
    }
  }
}

// The search ignores case and takes the first name that begins with the category: Business gives
// 22, not 23. Row 0 means that no name was found.
TEST(CategoryRow, CountsAsThePrefixSearchFindsIt) {
  struct Case {
    const char* category;
    int row;
  };
  const Case cases[] = {
      {"Information Science & Library Science", 107},
      {"INFORMATION SCIENCE & LIBRARY SCIENCE", 107},
      {"information science & library science", 107},
      {"Business", 22},
      {"Business, Finance", 23},
      {"History", 98},  // not HISTORY & PHILOSOPHY OF SCIENCE
      {"Psychology", 179},
      {"Chemistry", 27},  // not in the list: the first name it begins
      {"Acoustics", 1},
      {"Zoology", 224},
      {"Women's Studies", 223},
      {"Green & Sustainable Science & Technology", 0},  // absent from the list
      {"ZZZ", 0},
      {" Acoustics", 0},
      {"", 0},  // a blank category counts for none
      {"                                                            ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    EXPECT_EQ(categoryRow(c.category), c.row);
  }
}

// A source title containing "&" gives way to the j9 text. Letters beyond ASCII keep their case,
// the author loses the comma, and an empty field still leaves its bar, so that the columns stay in
// place.
TEST(BatchLine, JoinsSourceYearVolumePageAuthorAndIdentifier) {
  struct Case {
    const char *so, *j9, *py, *vl, *bp, *au, *nr, *line;
  };
  const Case cases[] = {
      {"JOURNAL OF DOCUMENTATION", "J DOC", "2005", "61", "12", "Smith, JA", "n7",
       "journal of documentation|2005|61|12|smith ja|n7|"},
      {"RESEARCH & POLICY", "RES POLICY", "2001", "3", "", "Lee, K", "n2", "res policy|2001|3||lee k|n2|"},
      {"SCIENTOMETRICS", "SCIENTOMETRICS", "1999", "", "5", "", "n12", "scientometrics|1999||5||n12|"},
      {"REVUE D'\xC9TUDES", "", "2010", "1", "1", "M\xDCLLER, \xC9", "n3",
       "revue d'\xC9tudes|2010|1|1|m\xDCller \xC9|n3|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The texts are filled with blanks to their stored widths, so the expected lines also show
    // that the filling is trimmed. An empty author stays empty, as for a record without an author
    // row.
    std::string so = c.so, j9 = c.j9, nr = c.nr, au = c.au;
    so.resize(154, ' ');
    j9.resize(40, ' ');
    nr.resize(8, ' ');
    if (!au.empty()) au.resize(80, ' ');
    EXPECT_EQ(batchLine(so, j9, c.py, c.vl, c.bp, au, nr), c.line);
  }
}

}  // namespace
}  // namespace av

#include "import/passes.h"
#include "import/term_tables_fixture.h"
#include "run/runtime.h"
#include "tablestore/io/os_file.h"
#include "tablestore/files.h"

#include <algorithm>
#include <cerrno>

namespace av {
namespace {

// The vector file for the given counts by row (rows absent count 0).
std::string vectorFile(const std::vector<std::pair<int, int>>& counts) {
  // The line break comes before each line, so the file opens with one; a final break and the byte
  // 1A close it.
  std::string bytes = "\r\n*Vertices 224";
  for (int row = 1; row <= 224; ++row) {
    int n = 0;
    for (const auto& [r, c] : counts)
      if (r == row) n = c;
    bytes += "\r\n" + std::to_string(n);
  }
  return bytes + "\r\n\x1A";
}

class Sc09Test : public testing::TermTablesTest {
 protected:
  // n1 has three listed categories, and its second author must not reach the batch list. n2 mixes
  // an unlisted name, a blank one and a mere prefix, and has no author. n3 names Optics twelve
  // times in varied case, and each mention counts.
  void fillRecords() {
    fill({{"n1", "", "", "Business; Business, Finance; Information Science & Library Science",
           "JOURNAL OF DOCUMENTATION", "J DOC", "2005", "61", "12", "", ""},
          {"n2", "", "", "History; Green & Sustainable Science & Technology; ; Chemistry", "RESEARCH & POLICY",
           "RES POLICY", "2001", "3", "", "", ""},
          {"n3", "", "",
           "Optics; optics; OPTICS; Optics; Optics; Optics; Optics; Optics; Optics; Optics; Optics; Optics",
           "REVUE D'\xC9TUDES", "", "2010", "", "7", "", ""}},
         {{"n1", "Smith, JA", 1}, {"n1", "Lee, K", 2}, {"n3", "M\xDCLLER, \xC9", 1}});
    termListsKeysAbstracts();
  }
};

TEST_F(Sc09Test, WritesVectorAndBatchListBytes) {
  fillRecords();
  SC09();
  EXPECT_TRUE(raised_.empty()) << raised_.front();
  // Business and Business, Finance give rows 22 and 23, Chemistry falls to row 27, and the
  // unlisted and blank categories of n2 add nothing.
  EXPECT_EQ(readFile("wc10.vec"), vectorFile({{22, 1}, {23, 1}, {107, 1}, {98, 1}, {27, 1}, {154, 12}}));
  EXPECT_EQ(readFile("batch.txt"),
            "\r\njournal of documentation|2005|61|12|smith ja|n1|"
            "\r\nres policy|2001|3|||n2|"
            "\r\nrevue d'\xC9tudes|2010||7|m\xDCller \xC9|n3|\x1A");
  // The pass must leave no table open, while its index files stay in the folder.
  EXPECT_FALSE(areaInUse());
  EXPECT_TRUE(FFILE("sc.ntx"));
  EXPECT_TRUE(FFILE("nr.ntx"));
}

TEST_F(Sc09Test, VectorTableHoldsTheListWithItsCounts) {
  fillRecords();
  SC09();
  DBUSEAREA("wc10");
  ASSERT_EQ(RECCOUNT().asInt(), 224);
  EXPECT_EQ(FIELDTEXT("sc").size(), 60u);
  std::vector<std::string> names, numbers;
  for (; !DBEOF(); DBSKIP(1)) {
    names.push_back(TRIM(FIELDTEXT("sc")));
    numbers.push_back(FIELDTEXT("number"));
  }
  DBCLOSEALL();
  EXPECT_EQ(names, std::vector<std::string>(kCategories.begin(), kCategories.end()));
  // Row 154 is at index 153. Counts are right-aligned in six bytes; a row never counted stays
  // blank in the table, though wc10.vec shows it as 0.
  EXPECT_EQ(numbers[153], "    12");
  EXPECT_EQ(numbers[21], "     1");
  EXPECT_EQ(numbers[0], "      ");  // never counted: the blank category of n2 counts for none
}

// Without records the vector still lists 224 zeros, but the batch list shrinks to its end byte.
TEST_F(Sc09Test, EmptyImportGivesZerosAndAnEmptyBatchList) {
  fill({}, {});
  termListsKeysAbstracts();
  SC09();
  EXPECT_EQ(readFile("wc10.vec"), vectorFile({}));
  EXPECT_EQ(readFile("batch.txt"), "\x1A");
}

// A write fault anywhere in SC09 is raised; retried faults leave both files whole.
TEST_F(Sc09Test, EveryWriteFaultIsRaisedAndRetryRecovers) {
  fillRecords();
  SC09();
  // The fault-free run supplies the reference bytes, so an error here would make the later
  // comparisons worthless.
  ASSERT_TRUE(raised_.empty()) << raised_.front();
  const std::string vec = readFile("wc10.vec"), batch = readFile("batch.txt");
  const std::vector<std::string> failedFiles = sweepWriteFaults(&SC09, [&](bool quit) {
    // A run that was quit may leave its files incomplete, so only recovered runs are compared.
    if (quit) return;
    EXPECT_EQ(readFile("wc10.vec"), vec);
    EXPECT_EQ(readFile("batch.txt"), batch);
  });
  // This proves that the sweep really made writes to both files fail.
  for (const char* file : {"wc10.vec", "batch.txt"}) {
    EXPECT_NE(std::find(failedFiles.begin(), failedFiles.end(), file), failedFiles.end()) << file;
  }
}

}  // namespace
}  // namespace av
