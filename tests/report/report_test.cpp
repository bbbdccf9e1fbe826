// The report's pieces that need no tables: escaping, numbers, top counts, axes, the historiograph's
// layout and the page for sets that lack one thing or another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "report/charts.h"
#include "report/historiograph.h"
#include "report/html.h"
#include "report/map_drawing.h"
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

TEST(ReportText, FitsTextToAWidthInPixels) {
  EXPECT_EQ(textWidth("", 12), 0);
  EXPECT_GT(textWidth("WWWW", 12), textWidth("iiii", 12) * 3);  // capitals take far more room
  EXPECT_EQ(textWidth("\xE4\xB8\xAD\xE6\x96\x87", 12), 24);     // East Asian characters: one em each
  EXPECT_EQ(textWidth("a&b", 12), textWidth("a&amp;b", 12) - textWidth("amp;", 12));  // & is one sign
  const struct {
    std::string in;
    int64_t maxPx;
  } cases[] = {
      {"NATURE", 200},
      {"TRANSPORTATION RESEARCH PART C-EMERGING TECHNOLOGIES", 200},
      {"transportation research part c-emerging technologies", 200},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87", 60},
      {"R&D <IN> \"QUOTES\" AND MORE AND MORE AND MORE", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Text fitted = escapeHtmlFit(c.in, c.maxPx, 12);
    if (textWidth(c.in, 12) <= c.maxPx) {
      EXPECT_EQ(fitted, escapeHtml(c.in));
      continue;
    }
    ASSERT_GE(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");  // the ellipsis shows the cut
    EXPECT_EQ(fitted.find('<'), Text::npos);
    // Measured as text again (entities back to their signs), the cut text and its ellipsis fit.
    Text shown = fitted;
    for (const auto& [entity, sign] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
      for (size_t at; (at = shown.find(entity)) != Text::npos;) shown.replace(at, entity.size(), sign);
    }
    EXPECT_LE(textWidth(shown, 12), c.maxPx);
    EXPECT_GT(textWidth(shown, 12), c.maxPx / 2);  // and the cut keeps most of the room
  }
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

// Every label of a bar chart, however long, starts inside the picture and ends before its right edge.
TEST(ReportCharts, BarLabelsFitThePicture) {
  const Text longest(120, 'W');
  const Text svg = horizontalBarChart("Sources", "records", {{longest, 5}, {"SHORT", 1}});
  const size_t at = svg.find("<text x=\"8\" y=\"54\" class=\"label\">");
  ASSERT_NE(at, Text::npos) << svg;
  const size_t start = svg.find("</title>", at) + 8, end = svg.find("</text>", start);
  const Text shown = svg.substr(start, end - start);
  EXPECT_LT(shown.size(), longest.size());
  EXPECT_LE(8 + textWidth(shown, 12), 470);
  EXPECT_NE(svg.find("<title>" + longest + ": 5</title>"), Text::npos);  // the whole label is the tooltip
  EXPECT_NE(svg.find(">SHORT</text>"), Text::npos);
}

TEST(ReportCharts, AFewYearsKeepRoomForTheTitle) {
  const Text title = "Records per year of publication";
  const Text svg = yearChart(title, {{2019, 3}, {2020, 5}});
  EXPECT_NE(svg.find(">" + title + "</text>"), Text::npos);
  EXPECT_NE(svg.find("width=\"400\""), Text::npos);  // not 170 px, which cut the title
  EXPECT_GT(400, textWidth(title, 15) + 40);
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

TEST(HistoriographLayout, SizesByScoreShowsMissingYearsAndKeepsLabelsInTheirRoom) {
  auto nodes = nodesOfYears({1990, 1990, 1990, 1995, 1995});
  nodes[0].score = 40;
  nodes[0].label = "GUERRIERTAKADA C 1990";
  for (size_t n = 1; n < nodes.size(); ++n) nodes[n].score = 1;
  const HistLayout layout = layoutHistoriograph(nodes, {{3, 0, 1}, {4, 1, 1}});
  EXPECT_EQ(layout.places[0].r, 20);
  EXPECT_EQ(layout.places[1].r, nodeRadius(1, 40));
  EXPECT_LT(layout.places[1].r, 14);
  ASSERT_EQ(layout.bands.size(), 2u);
  EXPECT_EQ(layout.bands[1].missingBefore, 4);
  EXPECT_GT(layout.bands[1].y, layout.bands[0].y + layout.bands[0].rows * 62);  // a strip between the bands
  ASSERT_EQ(layout.labels.size(), nodes.size());
  for (size_t n = 0; n < nodes.size(); ++n) {
    SCOPED_TRACE(n);
    const LabelBox& box = layout.labels[n];
    const NodePlace& p = layout.places[n];
    EXPECT_GE(box.left, p.x + p.r);
    for (size_t m = 0; m < nodes.size(); ++m) {
      const NodePlace& q = layout.places[m];
      if (m != n && q.y == p.y && q.x > p.x) {
        EXPECT_LT(box.right, q.x - q.r);  // never under the next circle
      }
    }
    const YearRow& band = layout.bands[p.y < layout.bands[1].y ? 0 : 1];
    EXPECT_GE(box.top, band.y);
    EXPECT_LE(box.bottom, band.y + band.rows * 62);
  }
  const Text svg = historiographSvg("t", nodes, {{3, 0, 1}, {4, 1, 1}}, layout);
  EXPECT_NE(svg.find(">no records 1991&#8211;1994</text>"), Text::npos);
  EXPECT_NE(svg.find(" 1990</text></g>"), Text::npos);  // a label cut by width keeps its year
  EXPECT_NE(svg.find("r=\"20\""), Text::npos);
}

ReportData emptySet() {
  ReportData d;
  d.haveNetworks = true;
  return d;
}

TEST(ReportPage, SaysWhatASetLacksWhereThePictureWouldBe) {
  const Text page = renderReport(emptySet());
  for (const char* why :
       {"No record has a year of publication", "No record of the set is cited by another",
        "No record has a named author.", "No record has a source.", "No record has author keywords",
        "No record has Keywords Plus", "No record has a subject category",
        "There are no records, and so no cited references", "not written in this run"}) {
    EXPECT_NE(page.find(why), Text::npos) << why;
  }
  // Advice on the export's content fits only a set that has records.
  EXPECT_EQ(page.find("Full Record"), Text::npos);
  ReportData uncited = emptySet();
  uncited.records = 3;
  EXPECT_NE(renderReport(uncited).find("The records cite no references (export them with \"Full Record"),
            Text::npos);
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

TEST(ReportPage, OverviewSummarisesTheSet) {
  const struct {
    std::vector<YearCount> years;
    const char* growth;
  } cases[] = {
      {{{2000, 4}, {2001, 0}, {2002, 9}}, "50.00% a year (4 records in 2000, 9 in 2002)"},
      {{{2000, 9}, {2001, 1}, {2002, 4}}, "&#8722;33.33% a year"},
      {{{2000, 9}}, "not defined"},
      {{{2000, 3}, {2001, 0}}, "not defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.growth);
    ReportData d = emptySet();
    d.records = 3;
    d.years = c.years;
    d.timesCited = 10;
    d.namedAuthorRows = 2;
    d.documentTypes = {{"Article", 2}, {"Review", 1}};
    d.otherDocumentTypes = 4;
    const Text page = renderReport(d);
    EXPECT_NE(page.find("<th scope=\"row\">Annual growth rate</th><td>" + Text(c.growth)), Text::npos);
    EXPECT_NE(page.find("<td>3.33 (10 in all)</td>"), Text::npos);  // citations per record, rounded
    EXPECT_NE(page.find("<td>0.67</td>"), Text::npos);              // authors per record
    EXPECT_NE(page.find("Article&#160;2; Review&#160;1; other types&#160;4"), Text::npos);
  }
}

// A made-up map of n items in three clusters, each linked to the next; labels hold markup.
maps::MapSummary madeUpMap(int n) {
  maps::MapSummary m;
  m.name = "keywords";
  m.title = "Co-occurrence of the keywords";
  m.countName = "records";
  m.candidates = n * 3;
  m.minimum = 2;
  m.clusters = 3;
  for (int i = 0; i < n; ++i) {
    const double t = i / static_cast<double>(n);
    m.items.push_back(
        maps::MapItem{"<kw> & " + std::to_string(i), 1000 - i, 1 + i % 3, {t * 2 - 1, (i % 7) / 7.0 - 0.5}});
    if (i > 0) m.links.push_back(maps::Edge{i - 1, i, 1 + i % 5});
  }
  return m;
}

TEST(MapDrawing, DrawsTheLargestItemsAndTheirClusters) {
  const maps::MapSummary m = madeUpMap(150);
  const Text svg = mapSvg(m);
  size_t circles = 0, lines = 0;
  for (size_t at = 0; (at = svg.find("<circle", at)) != Text::npos; ++at) ++circles;
  for (size_t at = 0; (at = svg.find("<line", at)) != Text::npos; ++at) ++lines;
  EXPECT_EQ(circles, kMapItemsDrawn);
  EXPECT_EQ(lines, kMapItemsDrawn - 1);  // the links among the 100 largest, none to an item not drawn
  EXPECT_EQ(svg.find("<kw>"), Text::npos);
  EXPECT_NE(svg.find("&lt;kw&gt; &amp; 0: 1,000 records, cluster 1"), Text::npos);
  EXPECT_EQ(svg.find("&lt;kw&gt; &amp; 100:"), Text::npos);  // the 101st is left out
  EXPECT_NE(svg.find("class=\"maplabel f14\">&lt;kw&gt; &amp; 0<"), Text::npos);
  // Every label stands inside the picture.
  for (size_t at = 0; (at = svg.find("class=\"maplabel", at)) != Text::npos; ++at) {
    const size_t x = svg.rfind("<text x=\"", at) + 9;
    EXPECT_GE(std::stoll(svg.substr(x)), 0);
    EXPECT_LE(std::stoll(svg.substr(x)), 760);
  }
  const Text table = clusterTable(m);
  EXPECT_NE(table.find("<td class=\"n\">50</td><td>&lt;kw&gt; &amp; 0 (1,000); &lt;kw&gt; &amp; 3 (997); "),
            Text::npos);
  EXPECT_NE(table.find("&lt;kw&gt; &amp; 12 (988)</td>"), Text::npos);  // five items per cluster
  EXPECT_EQ(table.find("&lt;kw&gt; &amp; 15 (985)"), Text::npos);
}

TEST(MapDrawing, PageSaysHowManyReachedTheMinimum) {
  ReportData d = emptySet();
  d.maps = {madeUpMap(1), madeUpMap(0)};
  d.maps[0].items[0].at = {std::nan(""), 1e308 * 10};  // a layout gone wrong still draws inside the picture
  d.maps[1].name = "countries";
  d.maps[1].title = "Co-authorship of the countries";
  const Text page = renderReport(d);
  EXPECT_NE(page.find("<section id=\"map-keywords\">"), Text::npos);
  EXPECT_NE(page.find("1 of 3 items reached the minimum of 2 records"), Text::npos);
  EXPECT_NE(page.find("<circle class=\"item\" cx=\"380\" cy=\"315\""), Text::npos);
  EXPECT_NE(page.find("0 of 0 items reached the minimum of 2 records"), Text::npos);
  EXPECT_NE(page.find("<a href=\"#map-keywords\">Science maps</a>"), Text::npos);
  EXPECT_EQ(page.find("<kw>"), Text::npos);
}

// Five maps of 1,000 items and their links stay small: the drawing keeps 100 items and 300 links.
TEST(MapDrawing, SectionsStaySmallForLargeMaps) {
  ReportData d = emptySet();
  for (int k = 0; k < 5; ++k) {
    maps::MapSummary m = madeUpMap(1000);
    for (int32_t a = 0; a < 1000; a += 3) {
      for (int32_t b = a + 2; b < 1000; b += 97) m.links.push_back(maps::Edge{a, b, 1});
    }
    m.name = "map" + std::to_string(k);
    d.maps.push_back(m);
  }
  EXPECT_LT(renderReport(d).size(), 5 * 60000u);
}

}  // namespace
}  // namespace av
