#include <gtest/gtest.h>

#include "import/import_fixture.h"
#include "import/passes.h"

namespace av {
namespace {

using testing::cell;
using testing::number;
using testing::rows;

class RecordsTest : public testing::ScratchDirTest {
 protected:
  // The parameter ends in an underscore because export is a C++ keyword.
  void run(const std::string& export_) {
    testing::writeBytes("data.txt", export_);
    convertInput();
    GENERATE();
    loadLines();
    writeRecords();
    DBCLOSEALL();
  }
};

TEST_F(RecordsTest, OneRowPerRecordWithItsSingleLineFields) {
  // The text is 245 bytes long: the 100-byte chunks must cut its line, yet it fits whole into the
  // 254 bytes compared below.
  const std::string reprint =
      "Smith, J (corresponding author), Univ Test, Dept " + std::string(180, 'q') + ", Town, England.";
  // TC 99 stands before the first PT line and belongs to no record: row 1 gets 12 and row 2 gets
  // 0.
  run("FN Clarivate Analytics Web of Science\nVR 1.0\nTC 99\n"
      "PT J\nAU Smith, J\nTI Ignored\n   here\nLA English\nDT Article\nSN 0000-1111\nPU PUBLISHER\n"
      "TC 12\nBP 100\nEP 110\nPG 1234\nJ9 J TEST\nPY  2010\nPD JAN\nVL 7\nIS 3\nUT WOS:0001\nPM 123\n"
      "RP " +
      reprint +
      "\nDE alpha; beta\nNR 30\nGA AB1CD\nZ9 13\nU1 2\nU2 5\nDI 10.1000/xyz\nla lower\nER\n\n"
      "PT J\nPT B\nPY 1999\nPY 2001\nER\nEF\n");
  ASSERT_EQ(rows("core"), 3);
  EXPECT_EQ(cell("core", 1, "nr"), "n1");
  EXPECT_EQ(cell("core", 2, "nr"), "n2");
  EXPECT_EQ(cell("core", 3, "nr"), "n3");

  // The later "la lower" line changes nothing, since tags are matched by case.
  EXPECT_EQ(cell("core", 1, "la"), "English");
  EXPECT_EQ(cell("core", 1, "dt"), "Article");
  EXPECT_EQ(cell("core", 1, "sn"), "0000-1111");
  EXPECT_EQ(cell("core", 1, "pu"), "PUBLISHER");
  EXPECT_EQ(number("core", 1, "tc"), 12);
  EXPECT_EQ(cell("core", 1, "bp"), "100");
  EXPECT_EQ(cell("core", 1, "ep"), "110");
  // The field keeps three characters, so 1234 is cut.
  EXPECT_EQ(cell("core", 1, "pg"), "123");
  EXPECT_EQ(cell("core", 1, "j9"), "J TEST");
  // The first blank after the tag is the separator; the second is part of the text.
  EXPECT_EQ(cell("core", 1, "py"), " 2010");
  EXPECT_EQ(cell("core", 1, "pd"), "JAN");
  EXPECT_EQ(cell("core", 1, "vl"), "7");
  EXPECT_EQ(cell("core", 1, "is"), "3");
  EXPECT_EQ(cell("core", 1, "ut"), "WOS:0001");
  EXPECT_EQ(cell("core", 1, "pmid"), "123");
  // The reprint line was cut into pieces by the conversion; the field holds the whole line.
  EXPECT_EQ(cell("core", 1, "rp"), reprint.substr(0, 254));
  EXPECT_EQ(cell("core", 1, "de"), "alpha; beta");
  EXPECT_EQ(number("core", 1, "nref"), 30);
  EXPECT_EQ(cell("core", 1, "ga"), "AB1CD");
  EXPECT_EQ(number("core", 1, "z9"), 13);
  EXPECT_EQ(number("core", 1, "u1"), 2);
  EXPECT_EQ(number("core", 1, "u2"), 5);
  EXPECT_EQ(cell("core", 1, "doi"), "10.1000/xyz");

  // Two PT lines in a row: an empty record of its own. The last of repeated tags counts.
  EXPECT_EQ(cell("core", 2, "py"), "");
  EXPECT_EQ(number("core", 2, "tc"), 0);
  EXPECT_EQ(cell("core", 3, "py"), "2001");
  EXPECT_EQ(cell("core", 3, "la"), "");
  EXPECT_TRUE(raised_.empty());
}

// The first two bytes are the tag and the third is skipped, so a continuation line has a blank tag
// and its text starts at the fourth byte.
TEST_F(RecordsTest, LinesSplitIntoTagAndText) {
  run("PT J\nTI a title\n   more\nER\n");
  ASSERT_EQ(rows("data"), 4);
  EXPECT_EQ(cell("data", 1, "fieldn"), "PT");
  EXPECT_EQ(cell("data", 2, "data"), "a title");
  EXPECT_EQ(cell("data", 3, "fieldn"), "");
  EXPECT_EQ(cell("data", 3, "data"), "more");
}

TEST_F(RecordsTest, PtAsTheLastLineGetsNoRow) {
  run("PT J\nPY 2010\nER\nPT J");
  EXPECT_EQ(rows("core"), 1);
}

// Files in which no line begins with "PT ": an export without records, a PDF whose bytes hold PT in
// a tag's place. Neither makes a row, and each gets the warning that fits it, and no other.
TEST_F(RecordsTest, FileWithoutRecordLinesMakesNoRowAndTheWarningsThatFit) {
  const std::string noRecords = "data.txt holds no records in the Plain Text format (no line begins with \"PT \").\n";
  const std::string noText =
      "data.txt is no text file and holds no records: save the records from the Web of Science as \"Plain Text\" "
      "and name that file data.txt.\n";
  static const char kPdf[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\nSPT<< /Type /Catalog >>\nstream\nx\0\x01\x02\nendstream\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string warnings;  // standard error, in order
  };
  const Case cases[] = {
      {"export without records", "FN Clarivate Analytics Web of Science\nVR 1.0\nEF\n", noRecords},
      {"PDF", std::string(kPdf, sizeof kPdf - 1), noText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installConsoleBackend(makeSilentBackend(), 25, 80);
    ::testing::internal::CaptureStderr();
    run(c.bytes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
    EXPECT_EQ(rows("core"), 0);
  }
}

// Only a file without any "PT " line loses its row: a stray tag that holds PT before the first
// record leaves the records as they were.
TEST_F(RecordsTest, StrayTagWithPtBeforeTheFirstRecordKeepsTheRecords) {
  run("FN x\nxPT stray\nPY 1999\nPT J\nPY 2010\nER\nEF\n");
  ASSERT_EQ(rows("core"), 2);
  EXPECT_EQ(cell("core", 1, "py"), "1999");
  EXPECT_EQ(cell("core", 2, "py"), "2010");
}

TEST_F(RecordsTest, TabDelimitedExportGivesTheRecordsOfItsRows) {
  ::testing::internal::CaptureStderr();
  run("PT\tAU\tTI\tUT\nJ\tSmith, J\tA title\tWOS:1\nJ\tJones, K\tAnother\tWOS:2\n");
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warning, "");
  ASSERT_EQ(rows("core"), 2);
  EXPECT_EQ(cell("core", 2, "ut"), "WOS:2");
  EXPECT_EQ(cell("core", 2, "nr"), "n2");
}

}  // namespace
}  // namespace av
