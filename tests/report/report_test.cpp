// The report's pieces that need no tables: escaping, numbers, top counts, axes, the historiograph's
// layout and the page for sets that lack one thing or another.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "report/charts.h"
#include "report/historiograph.h"
#include "report/html.h"
#include "report/report_data.h"
#include "report/top_counts.h"

namespace av {
namespace {

TEST(ReportText, EscapesMarkupAndCleansBytes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"R&D \"quoted\" 'single'", "R&amp;D &quot;quoted&quot; &#39;single&#39;"},
      {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},        // UTF-8 passes unchanged
      {"tab\there\x01", "tab here "},                                  // control bytes become blanks
      {"Latin-1 \xE9t\xE9 x", "Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD x"},  // no UTF-8: U+FFFD
      {"cut at the end \xE4\xB8", "cut at the end "},                  // a character cut by the field's width
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escapeHtml(c.in), c.out);
  }
  EXPECT_EQ(escapeHtmlShort("abcdefghij", 5), "abcd\xE2\x80\xA6");
  EXPECT_EQ(escapeHtmlShort("a&b", 5), "a&amp;b");
  EXPECT_EQ(escapeHtmlShort("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");  // counts characters
}

TEST(ReportText, NumbersAndLinks) {
  const struct {
    int64_t n;
    const char* grouped;
  } cases[] = {{0, "0"},
               {7, "7"},
               {999, "999"},
               {1000, "1,000"},
               {1234567, "1,234,567"},
               {-45678, "-45,678"},
               {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& c : cases) EXPECT_EQ(groupDigits(c.n), c.grouped) << c.n;
  EXPECT_EQ(doiLink("10.1016/0092-8674(83)90117-4"), "https://doi.org/10.1016/0092-8674(83)90117-4");
  EXPECT_EQ(doiLink("10.1/a b\"><x"), "https://doi.org/10.1/a%20b%22%3E%3Cx");
}

// The counter gives the same top list as a plain count of everything, also when the bound forces
// it to read the values in several parts.
TEST(TopCountsTest, ExactInAnyNumberOfParts) {
  std::vector<std::string> values;
  for (int i = 0; i < 300; ++i) {
    for (int r = 0; r <= i % 17; ++r) values.push_back("v" + std::to_string(i));
  }
  std::map<std::string, int64_t> plain;
  for (const auto& v : values) ++plain[v];
  std::vector<Counted> expected;
  for (const auto& [v, n] : plain) expected.push_back({v, n});
  std::sort(expected.begin(), expected.end(), ranksBefore);
  expected.resize(10);
  for (const size_t bound : {1000, 100, 7}) {
    SCOPED_TRACE(bound);
    TopCounts counter(10, bound);
    int walks = 0;
    do {
      ++walks;
      for (const auto& v : values) counter.add(v);
    } while (counter.nextPass());
    ASSERT_EQ(counter.top().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(counter.top()[i].value, expected[i].value);
      EXPECT_EQ(counter.top()[i].count, expected[i].count);
    }
    EXPECT_EQ(counter.distinct(), 300);
    EXPECT_EQ(counter.total(), static_cast<int64_t>(values.size()));
    if (bound < 300) {
      EXPECT_GT(walks, 1);
    }
  }
}

TEST(TopCountsTest, TiesRankByBytesAndRowsKeepTheirOrder) {
  TopCounts counter(3, 100);
  do {
    for (const char* v : {"b", "a", "\xC3\xA9", "c", "a", "b", "\xC3\xA9"}) counter.add(v);
  } while (counter.nextPass());
  ASSERT_EQ(counter.top().size(), 3u);
  EXPECT_EQ(counter.top()[0].value, "a");
  EXPECT_EQ(counter.top()[1].value, "b");
  EXPECT_EQ(counter.top()[2].value, "\xC3\xA9");  // bytes above 127 sort after ASCII

  TopRows rows(2);
  rows.offer(3, "first");
  rows.offer(0, "never cited");
  rows.offer(5, "second");
  rows.offer(3, "third, tied with first");
  ASSERT_EQ(rows.top().size(), 2u);
  EXPECT_EQ(rows.top()[0].value, "second");
  EXPECT_EQ(rows.top()[1].value, "first");
}

TEST(ReportCharts, TicksAreRoundAndCoverTheHighestValue) {
  const struct {
    int64_t highest, maxTicks, step, end;
  } cases[] = {{0, 5, 1, 1}, {1, 5, 1, 1}, {7, 5, 2, 8}, {10, 5, 2, 10}, {116, 5, 50, 150}, {99999, 5, 20000, 100000}};
  for (const auto& c : cases) {
    const Ticks t = ticksFor(c.highest, c.maxTicks);
    EXPECT_EQ(t.step, c.step) << c.highest;
    EXPECT_EQ(t.end, c.end) << c.highest;
  }
}

TEST(ReportCharts, BarChartEscapesLabelsAndShowsEveryValue) {
  const Text svg = horizontalBarChart("Top & more", "records", {{"<b>bold</b>", 12}, {"plain", 3}});
  EXPECT_NE(svg.find("&lt;b&gt;bold&lt;/b&gt;"), Text::npos);
  EXPECT_EQ(svg.find("<b>"), Text::npos);
  EXPECT_NE(svg.find(">12</text>"), Text::npos);
  EXPECT_NE(svg.find(">3</text>"), Text::npos);
  EXPECT_NE(svg.find("Top &amp; more"), Text::npos);
  const Text years = yearChart("Per year", {{1999, 2}, {2000, 0}, {2001, 5}});
  EXPECT_NE(years.find(">2000</text>"), Text::npos);  // a year without records keeps its place
  EXPECT_EQ(years.find("2000: 0"), Text::npos);       // but draws no bar
  // A year misread from a damaged PY line stretches the axis, not the page.
  EXPECT_LT(yearChart("Per year", {{20, 1}, {2025, 1}}).size(), 40000u);
  EXPECT_NE(years.find(">1999</text>"), Text::npos);
}

std::vector<HistNode> nodesOfYears(const std::vector<int64_t>& years) {
  std::vector<HistNode> nodes;
  for (const int64_t y : years)
    nodes.push_back(HistNode{"A " + std::to_string(y), y, 1, "n" + std::to_string(nodes.size() + 1)});
  return nodes;
}

// Two records of one year cite two older ones crosswise in record order; the layout uncrosses them,
// keeps every band on one year, older years above, and every arc from a lower to a higher row.
TEST(HistoriographLayout, UncrossesArcsAndPlacesYearsTopDown) {
  const auto nodes = nodesOfYears({1990, 1990, 2000, 2000, 0});
  const std::vector<HistArc> arcs = {{2, 1, 1}, {3, 0, 1}, {4, 4, 1}};
  const HistLayout layout = layoutHistoriograph(nodes, arcs);
  EXPECT_EQ(layout.crossings, 0);
  EXPECT_EQ(countCrossings(layout.places, arcs), 0);
  ASSERT_EQ(layout.bands.size(), 3u);
  EXPECT_EQ(layout.bands[0].year, 1990);
  EXPECT_EQ(layout.bands[1].year, 2000);
  EXPECT_EQ(layout.bands[2].year, 0);  // records without a year come last
  EXPECT_EQ(layout.places[0].y, layout.places[1].y);
  EXPECT_LT(layout.places[0].y, layout.places[2].y);
  EXPECT_LT(layout.places[2].y, layout.places[4].y);
  const Text svg = historiographSvg("t", nodes, arcs, layout);
  EXPECT_NE(svg.find("data-citing=\"3\" data-cited=\"2\""), Text::npos);
  EXPECT_NE(svg.find("data-citing=\"5\" data-cited=\"5\""), Text::npos);  // a record citing itself
  EXPECT_NE(svg.find(">no year</text>"), Text::npos);
}

TEST(HistoriographLayout, CrowdedYearWrapsIntoRowsWithinItsBand) {
  const auto nodes = nodesOfYears(std::vector<int64_t>(kNodesPerRow + 2, 2005));
  const HistLayout layout = layoutHistoriograph(nodes, {});
  ASSERT_EQ(layout.bands.size(), 1u);
  EXPECT_EQ(layout.bands[0].rows, 2);
  std::map<std::pair<int64_t, int64_t>, int> seen;
  for (const NodePlace& p : layout.places) ++seen[std::make_pair(p.x, p.y)];
  EXPECT_EQ(seen.size(), layout.places.size());  // no two nodes on one spot
  for (const NodePlace& p : layout.places) EXPECT_LE(p.x, layout.width);
}

ReportData emptySet() {
  ReportData d;
  d.haveNetworks = true;
  return d;
}

TEST(ReportPage, SaysWhatASetLacksWhereThePictureWouldBe) {
  const Text page = renderReport(emptySet());
  for (const char* why :
       {"No record has a year of publication", "No record of the set is cited by another", "No record has an author.",
        "No record has a source.", "No record has author keywords", "No record has Keywords Plus",
        "No record has a subject category", "The records cite no references", "not written in this run"}) {
    EXPECT_NE(page.find(why), Text::npos) << why;
  }
  EXPECT_EQ(page.find("<svg"), Text::npos);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.find("failed write"), Text::npos);
}

TEST(ReportPage, NamesTheFilesAFailedWriteLeftIncomplete) {
  ReportData d = emptySet();
  d.damaged = {{"core.dbf", "Write error (DOS Error 112)"}, {"mtrx.net", "Copied from an incomplete temp.txt"}};
  const Text page = renderReport(d);
  EXPECT_NE(page.find("Left incomplete by a failed write, so the figures read from them are not whole: core.dbf "
                      "(Write error (DOS Error 112)), mtrx.net (Copied from an incomplete temp.txt)."),
            Text::npos);
}

TEST(ReportPage, TextFromTheExportNeverBecomesMarkup) {
  ReportData d = emptySet();
  d.records = 1;
  d.years = {{2001, 1}};
  d.recordsWithYear = 1;
  TopRecord r;
  r.nr = "n1";
  r.lcsdoi = 2;
  r.year = 2001;
  r.author = "O'Brien & Co";
  r.title = "<script>alert(1)</script>";
  r.doi = "10.1/\"onmouseover=\"x";
  d.topRecords = {r};
  d.arcs = {{0, 0, 2}};
  d.sources = {{"<img src=x>", 1}};
  const Text page = renderReport(d);
  EXPECT_EQ(page.find("<script"), Text::npos);
  EXPECT_EQ(page.find("<img"), Text::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), Text::npos);
  EXPECT_NE(page.find("O&#39;Brien &amp; Co"), Text::npos);
  EXPECT_NE(page.find("href=\"https://doi.org/10.1/%22onmouseover%3D%22x\""), Text::npos);
  EXPECT_NE(page.find("Content-Security-Policy"), Text::npos);
}

}  // namespace
}  // namespace av
