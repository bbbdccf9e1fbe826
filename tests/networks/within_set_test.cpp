// withinSetNetwork on small tables: the lower-cased matching, the marking and lcs.net.
#include <algorithm>

#include "networks/network_fixture.h"
#include "networks/networks.h"
#include "run/driver.h"

namespace av {
namespace {

using WithinSetNetwork = NetworkTest;

// The keys are in mixed case so that a match with the capitals in cr depends on lower-casing.
// kJones ends in P12, which makes a citation ending in P123 an extension of it.
const std::string kSmith = "Smith J, 1999, NATURE, V400, P123";
const std::string kJones = "Jones A, 2000, SCIENCE, V1, P12";
const std::string kBrown = "Brown B, 2001, CELL, V2, P3";

// The phases as the run calls them: two-mode network, reset, within-set network.
void runNetworks() {
  // The order matters: the tests create only core and cr, and cr1 comes from the two-mode pass.
  twoModeNetwork();
  resetSession();
  withinSetNetwork();
  resetSession();
}

TEST_F(WithinSetNetwork, MatchesIgnoringCaseButNotOnAPrefix) {
  makeCore({kSmith, kJones, kBrown});
  makeCr({{"n2", "SMITH J, 1999, NATURE, V400, P123"},  // record 2 cites record 1
          {"n1", "JONES A, 2000, SCIENCE, V1, P123"},   // longer than record 2's key: no arc
          {"n3", "BROWN B, 2001, CELL, V2, P3"},        // a self-citation
          {"n3", "OTHER O, 1990, ELSEWHERE"}});
  runNetworks();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  // Arcs come in the order of the lower-cased cited text, not of cr: "brown" (3 to 3) precedes
  // "smith" (2 to 1), although the Smith citation was entered first.
  EXPECT_EQ(readFile("lcs.net"),
            "*Vertices 3\r\n"
            "1   \"smith j, 1999, nature, v400, p123\"\r\n"
            "2   \"jones a, 2000, science, v1, p12\"\r\n"
            "3   \"brown b, 2001, cell, v2, p3\"\r\n"
            "*Arcs\r\n" +
                withinSetArc(3, 3) + "\r\n" + withinSetArc(2, 1));

  // cr_lcs2 holds the two citations in text order, unmarked; cr_lcs keeps no mark either.
  const auto citations = readRows("cr_lcs2", {"nr", "cr"}, {});
  ASSERT_EQ(citations.size(), 2u);
  EXPECT_EQ(citations[0].text, (std::vector<std::string>{"n3", "brown b, 2001, cell, v2, p3"}));
  EXPECT_FALSE(citations[0].deleted || citations[1].deleted);
  const auto all = readRows("cr_lcs", {"cr"}, {});
  ASSERT_EQ(all.size(), 4u);
  for (const auto& row : all) EXPECT_FALSE(row.deleted) << row.text[0];
  // The Jones citation is at index 1 both in the order of entry and in text order, so this line
  // checks the lower-casing and not the sorting.
  EXPECT_EQ(all[1].text[0], "jones a, 2000, science, v1, p123");
  // Smith is still first, so core_lcs keeps the record order of core; sorted by text it would
  // begin with Brown.
  EXPECT_EQ(readRows("core_lcs", {"cr"}, {})[0].text[0], "smith j, 1999, nature, v400, p123");
  EXPECT_EQ(readRows("cr1_lcs", {"cr"}, {}).size(), 4u);
  for (const char* file : {"cr3.ntx", "nr1.ntx", "cr1.ntx", "cr2.ntx", "core_lcs.dbt"}) {
    EXPECT_TRUE(fileExists(file)) << file;
  }
  // Unlike the two-mode arc, both numbers are left-aligned in 7. The line is 3 + 7 + 1 + 7 + 4 =
  // 22 characters long.
  EXPECT_EQ(withinSetArc(3, 12), "   3" + SPACE(6) + " 12" + SPACE(5) + "   1");
}

TEST_F(WithinSetNetwork, NoCitationsWithinTheSet) {
  makeCore({kSmith, kJones});
  makeCr({{"n1", "OTHER O, 1990, ELSEWHERE"}});
  runNetworks();
  EXPECT_EQ(
      readFile("lcs.net"),
      "*Vertices 2\r\n1   \"smith j, 1999, nature, v400, p123\"\r\n2   \"jones a, 2000, science, v1, p12\"\r\n*Arcs");
}

// Records 2 and 3 have the same key once lower-cased. Both citations go to record 2, the first of
// them, and record 3 receives none.
TEST_F(WithinSetNetwork, TwoRecordsWithOneKeyReceiveCitationsOnTheFirst) {
  makeCore({kJones, kSmith, "smith j, 1999, nature, v400, p123"});
  makeCr({{"n1", kSmith}, {"n2", "SMITH J, 1999, NATURE, V400, P123"}});
  runNetworks();
  const std::string net = readFile("lcs.net");
  EXPECT_NE(net.find("*Arcs\r\n" + withinSetArc(1, 2) + "\r\n" + withinSetArc(2, 2)), std::string::npos) << net;
  // After the 5 characters of *Arcs come exactly two arcs, each a CR LF and 22 characters, so
  // there is neither a third arc to record 3 nor a closing line break.
  EXPECT_EQ(net.size(), net.find("*Arcs") + 5 + 2 * (2 + 22));
}

TEST_F(WithinSetNetwork, SecondCallLeavesTheSameFiles) {
  makeCore({kSmith, kJones, kBrown});
  makeCr({{"n2", kSmith}, {"n3", kJones}, {"n1", kBrown}, {"n1", "X"}});
  runNetworks();
  const char* files[] = {"lcs.net",     "lcsdoi.net", "lcs.dbf",     "core_lcs.dbf", "core_lcs.dbt",
                         "cr1_lcs.dbf", "cr_lcs.dbf", "cr_lcs2.dbf", "cr1.dbf"};
  std::vector<std::string> first;
  for (const char* f : files) first.push_back(readFile(f));
  // The two-mode pass is not repeated, so this call works on the cr1 that the first one left; that
  // is why cr1.dbf is among the compared files.
  withinSetNetwork();
  resetSession();
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(readFile(files[i]), first[i]) << files[i];
  // Guards against two runs that agree only because arcs are absent. The breaks are 1 + 3 for the
  // vertices, 1 after *Arcs and 2 between three arcs, 7 in all; "X" matches no record.
  EXPECT_EQ(std::count(first[0].begin(), first[0].end(), '\n'), 3 + 1 + 3);
}

}  // namespace
}  // namespace av
