// twoModeNetwork on small tables: cr1, cr.txt and mtrx.net byte for byte.
#include "networks/network_fixture.h"
#include "networks/networks.h"
#include "tablestore/store.h"

namespace av {
namespace {

using TwoModeNetwork = NetworkTest;

// The expected rau is the first seven characters of the text: "ALPHA A" here, but "BETA B," with
// its comma for kB, whose author is one letter shorter.
const std::string kA = "ALPHA A, 1999, J ONE, V1, P10";
const std::string kB = "BETA B, 2001, J TWO, V2, P20";

TEST_F(TwoModeNetwork, TwoRecordsByteForByte) {
  makeCore({"smith j, 2010, x, v1, p1", "jones k, 2011, y, v2, p2"});
  // Three citations of two distinct texts: kA is cited twice and kB once, which gives the freq
  // values 2 and 1 below.
  makeCr({{"n1", kA}, {"n1", kB}, {"n2", kA}});
  twoModeNetwork();
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();

  // Cited texts are numbered after the records, so kA with vrecno 1 is vertex 2 + 1 = 3. Line ends
  // stand between arcs, with none after the last.
  EXPECT_EQ(readFile("mtrx.net"),
            "*Vertices 4   2\r\n"
            "1   \"smith j, 2010, x, v1, p1\"\r\n"
            "2   \"jones k, 2011, y, v2, p2\"\r\n"
            "3   \"" +
                kA +
                "\"\r\n"
                "4   \"" +
                kB +
                "\"\r\n"
                "*Arcs\r\n" +
                twoModeArc(1, 3) + "\r\n" + twoModeArc(1, 4) + "\r\n" + twoModeArc(2, 3));
  // Pins the helper itself to literal text, since the expected network above is built with it: the
  // source is padded to seven characters, the target right-aligned in ten after one space.
  EXPECT_EQ(twoModeArc(1, 3), "   1" + SPACE(6) + " " + SPACE(9) + "3   1");

  const auto rows = readRows("cr1", {"nr", "cr", "rau", "journalcr", "doi"}, {"rpy", "count", "nnr", "vrecno", "freq"});
  ASSERT_EQ(rows.size(), 2u);
  // kA is cited by n1 and n2, and its single row keeps the nr and doi of the first citation.
  EXPECT_EQ(rows[0].text, (std::vector<std::string>{"n1", kA, kA.substr(0, 7), "J ALP", "10.1/n1"}));
  EXPECT_EQ(rows[0].number, (std::vector<long long>{1999, 1, 1, 1, 2}));
  EXPECT_EQ(rows[1].text[1], kB);
  // rpy is 1999 although kB's text says 2001, so the year is not read from the text here.
  EXPECT_EQ(rows[1].number, (std::vector<long long>{1999, 2, 1, 2, 1}));

  // cr.txt: the distinct rows as delimited text, ascending, with the end-of-file mark.
  EXPECT_EQ(readFile("cr.txt"), "\"n1\",\"" + kA +
                                    "\",\"ALPHA A\",1999,\"J ALP\",\"10.1/n1\",1,1\r\n"
                                    "\"n1\",\"" +
                                    kB + "\",\"BETA B,\",1999,\"J BET\",\"10.1/n1\",2,1\r\n\x1a");
  for (const char* file : {"nr.ntx", "cr.ntx", "cr2.ntx", "cr3.ntx", "temp.dbf", "temp.txt"}) {
    EXPECT_TRUE(fileExists(file)) << file;
  }
}

// cr2.ntx serves the arcs as made before the citation counts: its bytes are those of an index built
// over the finished cr1, and the arcs find every text, also across many pages of the index.
TEST_F(TwoModeNetwork, Cr2IsTheIndexOfTheFinishedCr1) {
  makeCore({"k1", "k2"});
  std::vector<CitedRow> refs;
  // 37 and 150 share no factor, so the first 150 steps give each number once, out of order, and
  // the next 150 repeat them. Steps 1 and 151 both give "REF 37" from n2.
  for (int i = 0; i < 300; ++i) refs.emplace_back(i % 2 == 0 ? "n1" : "n2", "REF " + std::to_string((i * 37) % 150));
  makeCr(refs);
  twoModeNetwork();
  EXPECT_TRUE(errors_.empty());
  const std::string net = readFile("mtrx.net");
  EXPECT_EQ(net.find("xxxx"), std::string::npos);
  EXPECT_EQ(net.find(twoModeArc(1, 2)), std::string::npos);  // no arc to a vertex 0 + C
  DBCLOSEALL();
  DBUSEAREA("cr1");
  const int crPos = FIELDPOS("cr");
  DBCREATEINDEX("fresh", "cr", [crPos] { return FIELDTEXT(crPos); });
  DBCLOSEALL();
  const std::string cr2 = readFile("cr2.ntx");
  // Makes sure the index is large enough for the comparison to cover several pages.
  EXPECT_GT(cr2.size(), 4096u);
  // Compared as a plain condition so that a mismatch does not print the binary contents.
  EXPECT_TRUE(cr2 == readFile("fresh.ntx"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TwoModeNetwork, RepeatedCitationAndTextsDifferingInCase) {
  makeCore({"k1", "k2"});
  makeCr({{"n1", kA}, {"n1", kA}, {"n2", "alpha a, 1999, j one, v1, p10"}, {"n2", kA + "0"}});
  twoModeNetwork();
  EXPECT_TRUE(errors_.empty());
  const auto rows = readRows("cr1", {"cr"}, {"vrecno", "freq"});
  ASSERT_EQ(rows.size(), 3u);
  // Rows ascend by byte value: a text comes before its own extension, and capitals before small
  // letters.
  EXPECT_EQ(rows[0].text[0], kA);
  EXPECT_EQ(rows[1].text[0], kA + "0");
  EXPECT_EQ(rows[2].text[0], "alpha a, 1999, j one, v1, p10");
  // freq counts citations, not citing records: both of these come from n1.
  EXPECT_EQ(rows[0].number, (std::vector<long long>{1, 2}));
  EXPECT_EQ(rows[1].number, (std::vector<long long>{2, 1}));
  EXPECT_EQ(rows[2].number, (std::vector<long long>{3, 1}));
  const std::string net = readFile("mtrx.net");
  // Arcs follow the order of the citations and repeats are not merged. The small-letter text has
  // vrecno 3, so its vertex 2 + 3 = 5 comes before vertex 4.
  EXPECT_NE(net.find("*Arcs\r\n" + twoModeArc(1, 3) + "\r\n" + twoModeArc(1, 3) + "\r\n" + twoModeArc(2, 5) + "\r\n" +
                     twoModeArc(2, 4)),
            std::string::npos)
      << net;
}

TEST_F(TwoModeNetwork, NoReferencesGivesRecordVerticesOnly) {
  makeCore({"k1", "k2"});
  makeCr({});
  twoModeNetwork();
  EXPECT_TRUE(errors_.empty());
  // With no arcs the file ends directly after the heading, without a line end.
  EXPECT_EQ(readFile("mtrx.net"), "*Vertices 2   2\r\n1   \"k1\"\r\n2   \"k2\"\r\n*Arcs");
  EXPECT_TRUE(readRows("cr1", {"cr"}, {}).empty());
}

TEST_F(TwoModeNetwork, SourceFieldIsTheRecordNumberLeftAligned) {
  makeCoreWithIds({{"n1234567", "k1"}, {"n12", "k2"}});
  makeCr({{"n1234567", kA}, {"n12", kA}});
  twoModeNetwork();
  const std::string net = readFile("mtrx.net");
  // The source is the number in the id, 12 and not the row position 2. Seven digits fill the
  // field, while "12" takes five more spaces, hence 15 instead of 10.
  EXPECT_NE(net.find("\r\n   1234567" + SPACE(10) + "3   1\r\n   12" + SPACE(15) + "3   1"), std::string::npos) << net;
}

// A double quote inside a reference: each text keeps its own row, vertex and count, the labels
// carry apostrophes, and cr.txt still shows the text as it stands.
TEST_F(TwoModeNetwork, ReferencesWithDoubleQuotesStayDistinct) {
  // The two texts differ only in their last letter, after the quotes, so a key that stopped at a
  // quote would merge them.
  const std::string x = "SMITH J, 1999, \"QUOTED\" TITLE X";
  const std::string y = "SMITH J, 1999, \"QUOTED\" TITLE Y";
  makeCore({"k1", "k2"});
  makeCr({{"n1", x}, {"n2", y}, {"n2", x}});
  twoModeNetwork();
  EXPECT_TRUE(errors_.empty());
  const auto rows = readRows("cr1", {"cr"}, {"vrecno", "freq"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text[0], x);
  EXPECT_EQ(rows[1].text[0], y);
  EXPECT_EQ(rows[0].number, (std::vector<long long>{1, 2}));
  EXPECT_EQ(rows[1].number, (std::vector<long long>{2, 1}));
  EXPECT_EQ(readFile("mtrx.net"),
            "*Vertices 4   2\r\n1   \"k1\"\r\n2   \"k2\"\r\n"
            "3   \"SMITH J, 1999, 'QUOTED' TITLE X\"\r\n4   \"SMITH J, 1999, 'QUOTED' TITLE Y\"\r\n*Arcs\r\n" +
                twoModeArc(1, 3) + "\r\n" + twoModeArc(2, 4) + "\r\n" + twoModeArc(2, 3));
  EXPECT_NE(readFile("cr.txt").find("\"" + x + "\""), std::string::npos);
}

// Only the citations are made, so opening the core table fails and the recorded message must name
// the file.
TEST_F(TwoModeNetwork, MissingCoreTableGoesToTheErrorHandler) {
  makeCr({{"n1", kA}});
  twoModeNetwork();
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_.front().find("core.dbf"), std::string::npos) << errors_.front();
}

}  // namespace
}  // namespace av
