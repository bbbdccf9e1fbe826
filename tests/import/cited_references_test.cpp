#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "import/passes.h"
#include "import/reference_rules.h"
#include "tablestore/store.h"

namespace av {
namespace {

TEST(JournalOf, DerivesTheCitedSource) {
  struct Case {
    const char* reference;
    const char* journal;
  };
  const Case cases[] = {
      {"Smith J, 1999, NATURE, V400, P1", "NATURE"},
      {"1999, NATURE, V400, P1", "NATURE"},  // anonymous: the source follows the year
      {"2003, J APPL PHYS, V1", "J APPL PHYS"},
      {"Smith J, 1999, BOOK TITLE 2001", "BOOK TITLE"},
      {"Smith J, 1999, 876", "PATENT"},
      {"Smith J, 1999, 5123456", "PATENT"},
      {"Smith J", ""},
      {"Smith J, 1999", ""},  // no source part
      {"Smith J, 1999, NATURE", "NATURE"},
      {"1999, NATURE", "NATURE"},  // anonymous without volume
      {"1999", ""},
      {"19th century, X, Y", "X"},  // begins with "19": the second part wins
      {"Smith J, 1999, NATURE, V400", "NATURE"},
      {"Smith J, 1999, PHYS REV 1, V3", "PHYS REV 1"},  // VAL of "EV 1" is 0: nothing cut
      {"Smith J, 1999, , V3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(journalOf(c.reference), c.journal);
  }
}

TEST(StoredJournal, CutsAtTheFirstRunOfThreeBlanks) {
  EXPECT_EQ(storedJournal("NATURE"), "NATURE");
  EXPECT_EQ(storedJournal("J APPL   PHYS"), "J APPL");
  EXPECT_EQ(storedJournal("A  B"), "A  B");  // two blanks are no run
  EXPECT_EQ(storedJournal(""), "");
  const std::string longName(45, 'X');
  EXPECT_EQ(storedJournal(longName), std::string(40, 'X'));  // the field keeps 40 bytes, no run
  EXPECT_EQ(storedJournal(std::string(38, 'X') + "   Y"), std::string(38, 'X'));
}

TEST(SplitDoi, SeparatesTheDoiPart) {
  struct Case {
    const char* reference;
    const char* text;
    const char* doi;
  };
  const Case cases[] = {
      {"Smith J, 1999, NATURE, V400, P1, DOI 10.1038/x", "Smith J, 1999, NATURE, V400, P1", "DOI 10.1038/x"},
      {"Smith J, 1999, NATURE, V400, P1", "Smith J, 1999, NATURE, V400, P1", " "},
      // text after the DOI part stays with the DOI
      {"A, 2001, B, DOI 10.1/x, DOI 10.2/y", "A, 2001, B", "DOI 10.1/x, DOI 10.2/y"},
      {", DOI 10.1/x", "", "DOI 10.1/x"},  // only a DOI part
      {"A, 2001, B,DOI 10.1/x", "A, 2001, B,DOI 10.1/x", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const DoiSplit s = splitDoi(c.reference);
    EXPECT_EQ(s.reference, c.text);
    EXPECT_EQ(s.doi, c.doi);
  }
}

TEST(DoiOnNextLine, OnlyWhenTheReferenceEndsWithTheMark) {
  EXPECT_TRUE(doiOnNextLine("Smith J, 1999, NATURE, V400, P1, DOI"));
  EXPECT_TRUE(doiOnNextLine("X, DOI 10.1/a, DOI"));  // the last occurrence counts
  EXPECT_FALSE(doiOnNextLine("Smith J, 1999, NATURE, DOI 10.1/a"));
  EXPECT_FALSE(doiOnNextLine("Smith J, 1999, NATURE, DOI "));
  EXPECT_FALSE(doiOnNextLine("DOI"));
  EXPECT_TRUE(doiOnNextLine(", DOI"));
}

TEST(AuthorAndYear, ReadsTheFirstTwoParts) {
  struct Case {
    const char* cr;
    const char* rau;
    int rpy;  // 0: no year stored
  };
  const Case cases[] = {
      {"Smith J, 1999, NATURE", "Smith J", 1999},
      {"1999, NATURE, V1, P2", "1999", 0},  // the four bytes after the comma are NATU
      {"Smith J", "", 0},
      {"Smith J, 19", "Smith J", 19},
      {"Smith J,1999, X", "Smith J", 999},  // two bytes after the comma, whatever they are
      {", 2001, X", "", 2001},
      {"Smith J, -5, X", "Smith J", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cr);
    const AuthorYear ay = authorAndYear(c.cr);
    EXPECT_EQ(ay.rau, c.rau);
    EXPECT_EQ(ay.hasYear, c.rpy != 0);
    if (c.rpy != 0) {
      EXPECT_EQ(ay.rpy.asInt(), c.rpy);
    }
  }
}

TEST(ReferenceRow, StoresCutTextsAndDropsEmptyReferences) {
  ReferenceRow r = referenceRow("Smith J, 1999, NATURE, V400, P1, DOI 10.1038/400001a");
  EXPECT_TRUE(r.keep);
  EXPECT_EQ(r.cr, "Smith J, 1999, NATURE, V400, P1");
  EXPECT_EQ(r.doi, "DOI 10.1038/400001a");
  EXPECT_EQ(r.journalcr, "NATURE");
  EXPECT_EQ(r.rau, "Smith J");
  EXPECT_EQ(r.rpy.asInt(), 1999);

  // The stored reference is cut to 90 bytes, and rau / rpy come from the stored text.
  const std::string author(95, 'A');
  r = referenceRow(author + ", 1999, X");
  EXPECT_EQ(r.cr, std::string(90, 'A'));
  EXPECT_EQ(r.rau, "");
  EXPECT_FALSE(r.hasYear);
  EXPECT_EQ(r.journalcr, "X");

  const std::string doi = ", DOI " + std::string(100, '9');
  r = referenceRow("A, 2000, B" + doi);
  EXPECT_EQ(r.doi.size(), 90u);

  EXPECT_FALSE(referenceRow(", DOI 10.1/x").keep);
  EXPECT_FALSE(referenceRow("").keep);
  EXPECT_FALSE(referenceRow("   ").keep);
  EXPECT_FALSE(referenceRow("\x01"
                            "abc")
                   .keep);
  EXPECT_TRUE(referenceRow(" Smith J, 1999, X").keep);  // a leading blank is still a reference
  EXPECT_TRUE(referenceRow("Smith J").keep);
  EXPECT_EQ(referenceRow("Smith J").journalcr, "");
}

// The cited-reference pass on prepared lines written as data2.txt (each string one line, so the
// test decides where a line is cut), after the passes before it.
class CitedReferencePassTest : public testing::ScratchDirTest {
 protected:
  void run(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    testing::writeBytes("data2.txt", bytes);
    GENERATE();
    loadLines();
    writeRecords();
    longFieldsAndPersons();
    citedReferences();
  }

  // Every cr row as nr|cr|doi|journalcr|rau|rpy|count|nnr, texts without trailing blanks.
  static std::vector<std::string> cr() {
    std::vector<std::string> out;
    DBSELECTAREA(9);
    DBUSEAREA("cr");
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
      std::string row = TRIM(FIELDTEXT("nr"));
      for (const char* field : {"cr", "doi", "journalcr", "rau"}) row += "|" + TRIM(FIELDTEXT(field));
      for (const char* field : {"rpy", "count", "nnr"}) row += "|" + std::to_string(FIELDNUM(field).asInt());
      out.push_back(row);
    }
    DBCLOSEALL();
    return out;
  }
};

using Rows = std::vector<std::string>;

TEST_F(CitedReferencePassTest, OneRowPerReferenceOfEachRecord) {
  run({"FN Web of Science", "PT J", "CR Smith J, 1999, NATURE, V400, P1, DOI 10.1038/400001a",
       "   1999, NATURE, V1, P2", "   Doe J", "   ", "   , DOI 10.1/only", "NR 5", "PT J", "PT J", "TI No references",
       "CR Brown A, 2001, SCIENCE 2001", "PT J", "CR Lee K, 2010, 876", "   Kim H, 2011, PHYS REV B, V5, P6"});
  EXPECT_EQ(cr(), (Rows{"n1|Smith J, 1999, NATURE, V400, P1|DOI 10.1038/400001a|NATURE|Smith J|1999|1|1",
                        "n1|1999, NATURE, V1, P2||NATURE|1999|0|1|1", "n1|Doe J||||0|1|1",
                        // the PT line right after a CR field starts the next record
                        "n3|Brown A, 2001, SCIENCE 2001||SCIENCE|Brown A|2001|1|3",
                        // the CR field ends with the last line of the table
                        "n4|Lee K, 2010, 876||PATENT|Lee K|2010|1|4",
                        "n4|Kim H, 2011, PHYS REV B, V5, P6||PHYS REV B|Kim H|2011|1|4"}));
  EXPECT_TRUE(raised_.empty());
}

TEST_F(CitedReferencePassTest, CutReferencesAreJoinedWithTheirBlanks) {
  const std::string first = "Smith J, 1999, J " + std::string(20, 'a');
  const std::string second = "Doe J, 2000, X " + std::string(90, 'd');
  run({"PT J", "CR " + first + "|||",
       "    bbbbb|||",  // the cut fell before a blank: the blank stays
       "   ccc, V1, P2", "   " + second + "|||",
       "   ",  // a cut at the very end of a line leaves an empty piece
       "   Lee K, 2001, Y"});
  EXPECT_EQ(cr(), (Rows{"n1|" + first + " bbbbbccc, V1, P2||J " + std::string(20, 'a') + " bbbbbccc|Smith J|1999|1|1",
                        "n1|" + second.substr(0, 90) + "||" + second.substr(13, 40) + "|Doe J|2000|1|1",
                        "n1|Lee K, 2001, Y||Y|Lee K|2001|1|1"}));
}

TEST_F(CitedReferencePassTest, DoiOnTheNextLineOnlyFromAContinuationRow) {
  run({"PT J", "CR Smith J, 1999, NATURE, V400, P1, DOI", "   10.1038/400001a", "   Doe J, 2000, CELL, V1, P2, DOI",
       "PT J", "CR Lee K, 2001, SCIENCE, V3, P4", "   Kim H, 2002, X, V5, P6, DOI"});
  EXPECT_EQ(cr(), (Rows{"n1|Smith J, 1999, NATURE, V400, P1|DOI 10.1038/400001a|NATURE|Smith J|1999|1|1",
                        "n1|Doe J, 2000, CELL, V1, P2|DOI|CELL|Doe J|2000|1|1",
                        "n2|Lee K, 2001, SCIENCE, V3, P4||SCIENCE|Lee K|2001|1|2",
                        "n2|Kim H, 2002, X, V5, P6|DOI|X|Kim H|2002|1|2"}));
}

}  // namespace
}  // namespace av
