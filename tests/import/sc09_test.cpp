#include "import/categories.h"
#include "import/sc09.h"

#include <gtest/gtest.h>

#include <string>

namespace av {
namespace {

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
      a.resize(60, ' ');
      b.resize(60, ' ');
      EXPECT_LT(looseCompare(a, b), 0);
    }
  }
}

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
      {"History", 98},                                   // not HISTORY & PHILOSOPHY OF SCIENCE
      {"Psychology", 179},
      {"Chemistry", 27},                                 // not in the list: the first name it begins
      {"Acoustics", 1},
      {"Zoology", 224},
      {"Women's Studies", 223},
      {"Green & Sustainable Science & Technology", 0},  // absent from the list
      {"ZZZ", 0},
      {" Acoustics", 0},
      {"", 0},                                           // a blank category counts for none
      {"                                                            ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    EXPECT_EQ(categoryRow(c.category), c.row);
  }
}

TEST(BatchLine, JoinsSourceYearVolumePageAuthorAndIdentifier) {
  struct Case {
    const char *so, *j9, *py, *vl, *bp, *au, *nr, *line;
  };
  const Case cases[] = {
      {"JOURNAL OF DOCUMENTATION", "J DOC", "2005", "61", "12", "Smith, JA", "n7",
       "journal of documentation|2005|61|12|smith ja|n7|"},
      {"RESEARCH & POLICY", "RES POLICY", "2001", "3", "", "Lee, K", "n2", "res policy|2001|3||lee k|n2|"},
      {"SCIENTOMETRICS", "SCIENTOMETRICS", "1999", "", "5", "", "n12", "scientometrics|1999||5||n12|"},
      {"REVUE D'\xC9TUDES", "", "2010", "1", "1", "M\xDCLLER, \xC9", "n3", "revue d'\xC9tudes|2010|1|1|m\xDCller \xC9|n3|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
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
