// Citations found by DOI: the DOIs of references and records, lcsdoi.net, lcs.dbf and the counts.
#include "networks/doi_citations.h"

#include "networks/network_fixture.h"
#include "networks/networks.h"
#include "run/backend.h"
#include "run/driver.h"
#include "run/free_rows.h"

namespace av {
namespace {

TEST(ReferenceDois, AreTheListedDoisInLowerCase) {
  const std::string longDoi = "10.1/" + std::string(81, 'x');  // "DOI " + 86 bytes fills the 90 stored
  // The opening "DOI [10.1/A, 10.2/" is 18 bytes, so 72 more reach the stored width of 90 with the
  // list still open: its last DOI may be cut and is dropped. closedList is just as long, but its
  // "]" proves the last DOI complete, so both are kept.
  const std::string cutList = "DOI [10.1/A, 10.2/" + std::string(72, 'y');
  const std::string closedList = "DOI [10.1/A, 10.2/" + std::string(71, 'y') + "]";
  const struct {
    std::string field;
    std::vector<Text> dois;
  } cases[] = {
      {"DOI 10.1038/NATURE1", {"10.1038/nature1"}},
      {"", {}},
      {"DOI [10.1590/S01, DOI 10.1590/s02]", {"10.1590/s01", "10.1590/s02"}},
      {"DOI [DOI 10.1090/N0TI1164, 3241560]", {"10.1090/n0ti1164", "3241560"}},
      {"DOI [10.1/a, , 10.1/b]", {"10.1/a", "10.1/b"}},
      {"10.1/X", {"10.1/x"}},
      {"doi  10.1/X  ", {"10.1/x"}},
      {"DOI " + longDoi.substr(1), {longDoi.substr(1)}},  // 89 bytes: whole
      {"DOI " + longDoi, {}},                             // 90 bytes: may be cut
      {cutList, {"10.1/a"}},
      {closedList, {"10.1/a", "10.2/" + std::string(71, 'y')}},
      // Brackets inside a DOI nest: the list runs to the "]" that closes it.
      {"DOI [10.1/x, 10.1/a[1]b]", {"10.1/x", "10.1/a[1]b"}},
      {"DOI [10.1/a[1]b, DOI 10.2/[c,d]]", {"10.1/a[1]b", "10.2/[c,d]"}},
      {"DOI 10.1/a[1]b", {"10.1/a[1]b"}},
      // Brackets that do not balance: the list ends at its first "]", as without nesting.
      {"DOI [10.1/a[b, 10.2/c]", {"10.1/a[b", "10.2/c"}},
  };
  // Guards the cases above: if the stored width changed, these strings would no longer sit exactly
  // on the limit.
  ASSERT_EQ(cutList.size(), kStoredReferenceDoiBytes);
  ASSERT_EQ(closedList.size(), kStoredReferenceDoiBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(referenceDois(c.field), c.dois);
  }
}

// DOIs are compared trimmed and without case, so records 1 and 2 share one DOI and the earlier one
// keeps it. Record 3 has no DOI and must not be found by an empty reference field.
TEST(RecordsByDoi, TheFirstRecordOfADoiReceivesItsCitations) {
  RecordsByDoi records;
  records.add(" 10.1/A ", 1, "n1");
  records.add("10.1/a", 2, "n2");
  records.add("", 3, "n3");
  records.add("10.3/c", 4, "n4");
  // The listed DOIs are tried in turn: the first is unknown, so the second decides.
  const CitedRecord* cited = records.find("DOI [10.9/none, DOI 10.1/a]");
  ASSERT_NE(cited, nullptr);
  EXPECT_EQ(cited->recno, 1);
  EXPECT_EQ(cited->number, "1");
  EXPECT_EQ(records.find("DOI 10.3/C")->recno, 4);
  EXPECT_EQ(records.find("DOI 10.9/none"), nullptr);
  EXPECT_EQ(records.find(""), nullptr);
}

using DoiCitationsTest = NetworkTest;

// Citation keys of the core records; the tests vary their case or shorten them in cr to make a
// reference match or miss by key.
const std::string kSmith = "Smith J, 1999, NATURE, V400, P123";
const std::string kJones = "Jones A, 2000, SCIENCE, V1, P12";
const std::string kBrown = "Brown B, 2001, CELL, V2, P3";

// The part of lcs.net before its arcs, for the four records of the next test. Labels are the
// citation keys in lower case, and a record without an author still gets its vertex.
std::string vertexLines() {
  return "*Vertices 4\r\n"
         "1   \"smith j, 1999, nature, v400, p123\"\r\n"
         "2   \"jones a, 2000, science, v1, p12\"\r\n"
         "3   \"brown b, 2001, cell, v2, p3\"\r\n"
         "4   \", 2002, x, v, p\"\r\n"
         "*Arcs\r\n";
}

// Covers each way a reference can meet a record: by key and DOI alike, by DOI alone, by key and
// DOI pointing to different records, and not at all. Where the two disagree, the key wins.
TEST_F(DoiCitationsTest, ReferencesTheKeyMissedGetArcsByDoi) {
  makeCoreWithDois({{kSmith, "10.1/SMITH", 10, "1999"},
                    {kJones, "10.2/jones", 3, "2000"},
                    {kBrown, "10.2/JONES", 0, "2001"},  // shares record 2's DOI
                    {", 2002, X, V, P", "", 5, "2002"}});
  // Rows 1 and 4 match by key, and all of the first four have a known DOI, which gives 2 by key, 4
  // by DOI and 2 by both. The arcs are 2 + 4 - 2 = 4, since a reference found both ways gets one
  // arc.
  makeCr({{"n2", "SMITH J, 1999, NATURE, V400, P123", "DOI 10.1/smith"},         // key and DOI: record 1
          {"n3", "Smith J, 1999, NATURE, V400", "DOI 10.1/Smith"},               // DOI only: record 1
          {"n1", "Jones A, 2000, SCIENCE, V1", "DOI [10.9/x, DOI 10.2/Jones]"},  // DOI only: record 2
          {"n4", "BROWN B, 2001, CELL, V2, P3", "DOI 10.1/smith"},               // key (record 3) and DOI (record 1)
          {"n4", "OTHER O, 1990, ELSEWHERE", " "}});
  twoModeNetwork();
  resetSession();
  const WithinSetCounts counts = withinSetNetwork();
  EXPECT_EQ(TRIM(consoleScreen().rowText(kFirstFreeRow)),
            "Within-set citations: 2 by key, 4 by DOI, 2 by both; lcsdoi.net holds 4 arcs");
  EXPECT_TRUE(counts.made);  // the figures handed on to the report are those on the screen
  EXPECT_EQ(counts.byKey, 2);
  EXPECT_EQ(counts.byDoi, 4);
  EXPECT_EQ(counts.byBoth, 2);
  resetSession();
  EXPECT_TRUE(errors_.empty()) << errors_.front();

  // lcs.net's arcs in the order of cr_lcs2, then the arcs by DOI in the same (text) order.
  const std::string lcs = readFile("lcs.net");
  EXPECT_EQ(lcs, vertexLines() + withinSetArc(4, 3) + "\r\n" + withinSetArc(2, 1));
  // lcsdoi.net extends lcs.net rather than reordering it. Row 4 adds no arc from 4 to 1, because
  // its key already led to record 3.
  EXPECT_EQ(readFile("lcsdoi.net"), lcs + "\r\n" + withinSetArc(1, 2) + "\r\n" + withinSetArc(3, 1));
  EXPECT_EQ(readFile("temp.txt"), "\r\n" + lcs + "\x1A");  // the capture file is left holding lcs.net
  EXPECT_FALSE(fileExists("lcs_temp.dbf"));

  const auto scores = readRows("lcs", {"nr", "cr", "au"}, {"lcs", "lcsdoi", "tc", "py"});
  ASSERT_EQ(scores.size(), 4u);
  // The author is the part of the key before its first comma, hence empty for the fourth record.
  EXPECT_EQ(scores[0].text, (std::vector<std::string>{"n1", kSmith, "Smith J"}));
  EXPECT_EQ(scores[3].text, (std::vector<std::string>{"n4", ", 2002, X, V, P", ""}));
  // Record 1 is cited by n2 by key and by n3 by DOI, so lcs is 1 and lcsdoi 2. The reference to
  // the DOI shared by records 2 and 3 counts for record 2 alone; record 3 has its one citation by
  // key.
  const std::vector<std::vector<long long>> numbers = {
      {1, 2, 10, 1999}, {0, 1, 3, 2000}, {1, 1, 0, 2001}, {0, 0, 5, 2002}};
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(scores[i].number, numbers[i]) << "row " << i + 1;
}

TEST_F(DoiCitationsTest, ADoiWithBracketsInsideAListIsCompared) {
  makeCoreWithDois({{kSmith, "10.1/a[1]b", 0, "1999"}, {kJones, "", 0, "2000"}});
  // The text "A" equals no citation key, so only the second DOI of the list can link this
  // reference to record 1.
  makeCr({{"n2", "A", "DOI [10.1/x, 10.1/a[1]b]"}});
  twoModeNetwork();
  resetSession();
  withinSetNetwork();
  resetSession();
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  const std::string lcs = readFile("lcs.net");
  // With no arc by key the file stops right after "*Arcs", without a line break; lcsdoi.net must
  // therefore add the break before its first arc.
  EXPECT_EQ(lcs.substr(lcs.size() - 5), "*Arcs");
  EXPECT_EQ(readFile("lcsdoi.net"), lcs + "\r\n" + withinSetArc(2, 1));
  const auto scores = readRows("lcs", {"nr"}, {"lcs", "lcsdoi"});
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0].number, (std::vector<long long>{0, 1}));
  EXPECT_EQ(scores[1].number, (std::vector<long long>{0, 0}));
}

// This core table has no DOI, tc or py fields at all. The DOIs in cr then find nothing, and the
// network must still be made from the keys alone.
TEST_F(DoiCitationsTest, WithoutDoisTheTwoNetworksAreEqual) {
  makeCore({kSmith, kJones});
  makeCr({{"n2", kSmith}, {"n1", "OTHER O, 1990, ELSEWHERE"}});
  twoModeNetwork();
  resetSession();
  withinSetNetwork();
  EXPECT_EQ(TRIM(consoleScreen().rowText(kFirstFreeRow)),
            "Within-set citations: 1 by key, 0 by DOI, 0 by both; lcsdoi.net holds 1 arcs");
  resetSession();
  EXPECT_EQ(readFile("lcsdoi.net"), readFile("lcs.net"));
  const auto scores = readRows("lcs", {"au"}, {"lcs", "lcsdoi", "tc", "py"});
  ASSERT_EQ(scores.size(), 2u);
  // lcsdoi includes the citations found by key, so it equals lcs here instead of being 0; the
  // absent tc and py come out as 0.
  EXPECT_EQ(scores[0].number, (std::vector<long long>{1, 1, 0, 0}));  // core without tc and py
}

}  // namespace
}  // namespace av
