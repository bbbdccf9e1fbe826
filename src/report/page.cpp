// report.html: the overview, the annual production, the records most cited within the set with their
// historiograph, and the top lists, each picture beside a table of its numbers. No script anywhere;
// the page's policy forbids every script and every load from outside, so that nothing from the
// export can run or call out even if it got past the escaping.
#include <algorithm>
#include <cmath>

#include "report/html.h"
#include "report/map_drawing.h"
#include "report/report_data.h"

namespace av {
namespace {

// The pictures shrink to the width of the page (the wide ones no further than legible, then they
// scroll in their own box), tables wrap or scroll in theirs, so that the page itself never runs off
// a phone's screen.
const char* const kStyle =
    "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,'Noto Sans',Arial,sans-serif;"
    "color:#222;background:#fff;margin:0 auto;max-width:1400px;padding:8px 24px 40px;line-height:1.4}"
    "@media (max-width:600px){body{padding:8px 10px 30px}}"
    "h1{font-size:1.7em;margin:16px 0 4px}h2{font-size:1.3em;margin:36px 0 8px;border-bottom:2px solid #0072B2}"
    "h3{font-size:1.05em;margin:18px 0 6px}"
    "nav{display:flex;flex-wrap:wrap;gap:4px 16px}nav a{white-space:nowrap}a{color:#0060A0}"
    ".pair{display:flex;flex-wrap:wrap;gap:28px;align-items:flex-start}.pair>*{min-width:0;max-width:100%}"
    "figure{margin:0;overflow-x:auto}figure svg{display:block;max-width:100%;height:auto}"
    "figure.wide svg{min-width:900px}figure.map svg{min-width:560px}svg{font-size:12px}"
    ".wrap{max-width:100%;overflow-x:auto}.pair>.wrap,.pair>.scroll{flex:1 1 320px}"
    "table{border-collapse:collapse;font-size:0.9em}th,td{border:1px solid #ccc;padding:3px 7px;vertical-align:top}"
    "td.doi{white-space:nowrap}table.records td.title{min-width:15em}"
    "td.v{font-variant-numeric:tabular-nums}.overview td{max-width:34em}"
    "th{background:#EEF4FA;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    ".scroll{max-height:640px;overflow:auto}.none{font-style:italic;color:#555;padding:12px 0}"
    ".note{color:#444;font-size:0.92em;max-width:60em}"
    "svg .title{font-size:15px;font-weight:bold;fill:#222}svg .axis{font-size:13px;fill:#222}"
    "svg .tick,svg .value{font-size:11px;fill:#333}"
    "svg .label{font-size:12px;fill:#222;paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    "svg .year{font-size:13px;font-weight:bold;fill:#222}svg .number{font-size:12px;font-weight:bold;fill:#000}"
    "svg .gap{font-size:11px;font-style:italic;fill:#555}"
    "svg .node .label{font-size:11px;paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    "svg .maplabel{fill:#111;paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    "svg .f14{font-size:14px;font-weight:bold}svg .f12{font-size:12px}svg .f11{font-size:11px}"
    ".swatch{display:inline-block;width:0.8em;height:0.8em;margin-right:5px;border-radius:50%;background:#9A9A9A}"
    ".c1{background:#0072B2}.c2{background:#D55E00}.c3{background:#009E73}.c4{background:#CC79A7}"
    ".c5{background:#E69F00}.c6{background:#56B4E9}.c7{background:#B8A600}.c8{background:#000000}";

// The text goes in as HTML, so a caller escapes table bytes first.
Text cell(std::string_view html) { return "<td>" + Text(html) + "</td>"; }
// Class n sets the number flush right, for columns read from top to bottom; valueCell's class v
// keeps it at the left, beside the row's label.
Text numberCell(int64_t n) { return "<td class=\"n\">" + groupDigits(n) + "</td>"; }
Text valueCell(int64_t n) { return "<td class=\"v\">" + groupDigits(n) + "</td>"; }

// The id is what the links of the navigation in renderReport point to, so the two must agree.
// Heading and body are taken as HTML and not escaped here.
Text section(std::string_view id, std::string_view heading, std::string_view body) {
  return "<section id=\"" + Text(id) + "\">\n<h2>" + Text(heading) + "</h2>\n" + Text(body) + "</section>\n";
}

// "1 column", "2 columns".
Text counted(int64_t n, std::string_view one, std::string_view many) {
  // Anything but 1 takes the plural, so 0 gives "0 columns".
  return groupDigits(n) + " " + Text(n == 1 ? one : many);
}

Text none(std::string_view why) { return "<p class=\"none\">" + Text(why) + "</p>\n"; }

// A picture beside its table; `figureClass` "wide" or "map" keeps a picture legible on a narrow
// screen (it scrolls in its box), `tableClass` "scroll" bounds a long table's height.
Text pair(std::string_view picture, std::string_view table, std::string_view figureClass = {},
          std::string_view tableClass = "wrap") {
  const Text figure = figureClass.empty() ? Text("<figure>") : "<figure class=\"" + Text(figureClass) + "\">";
  return "<div class=\"pair\">\n" + figure + "\n" + Text(picture) + "</figure>\n<div class=\"" + Text(tableClass) +
         "\">\n" + Text(table) + "</div>\n</div>\n";
}

// n / d with two decimals, rounded half up (d > 0, n >= 0).
Text ratio(int64_t n, int64_t d) {
  // Whole-number arithmetic: n / d in half hundredths, rounded down, then one added and the sum
  // halved. 1 / 8 gives 200 / 8 = 25, then 26 / 2 = 13, shown as 0.13. n * 200 must stay within 64
  // bits.
  const int64_t hundredths = (n * 200 / d + 1) / 2;
  const int64_t cents = hundredths % 100;
  // A fraction below 10 needs its zero: 21 / 20 comes to 105 hundredths, which reads 1.05 and not
  // 1.5.
  return groupDigits(hundredths / 100) + "." + (cents < 10 ? "0" : "") + digits(cents);
}

// The compound annual growth of the records from the first year to the last, in percent with two
// decimals; empty when it is not defined (one year, or no record in the first or the last year).
Text growthRate(const std::vector<YearCount>& years) {
  // The years have to ascend and differ, since the first and last entries give the span and a span
  // of zero would be divided by. The test on the counts keeps zero out of the quotient below.
  if (years.size() < 2 || years.front().count <= 0 || years.back().count <= 0) return {};
  const double spanYears = static_cast<double>(years.back().year - years.front().year);
  // The exponent comes from the distance in years, not the number of entries. 100 records in 2000
  // and 400 in 2010 give 4 to the power 0.1, less 1, about 0.1487, shown as 14.87%.
  const double rate =
      std::pow(static_cast<double>(years.back().count) / static_cast<double>(years.front().count), 1.0 / spanYears) -
      1.0;
  // Rounded to hundredths of a percent before the sign is looked at, so a tiny fall that rounds to
  // 0 shows no minus. The minus is written as a character reference, which makes the result HTML
  // text rather than plain text.
  const int64_t hundredths = std::llround(rate * 10000.0);
  const int64_t magnitude = hundredths < 0 ? -hundredths : hundredths;
  return Text(hundredths < 0 ? "&#8722;" : "") + digits(magnitude / 100) + "." + (magnitude % 100 < 10 ? "0" : "") +
         digits(magnitude % 100) + "%";
}

// Gives for example "Article 12; Review 3; other types 2", with a no-break space before each count
// so that it stays on the line of its type.
Text documentTypes(const ReportData& d) {
  Text list;
  for (const Counted& t : d.documentTypes) {
    list += (list.empty() ? "" : "; ") + escapeHtml(t.value) + "&#160;" + groupDigits(t.count);
  }
  // The separator is added without a test, which holds only after at least one named type;
  // mainInformation calls this function only when the list has one.
  if (d.otherDocumentTypes > 0) list += "; other types&#160;" + groupDigits(d.otherDocumentTypes);
  return list;
}

// Each value is a complete table cell, made by cell or valueCell, while the label is bare HTML
// that gets its header cell here.
Text rowsTable(const std::vector<std::pair<Text, Text>>& rows) {
  Text table = "<div class=\"wrap\">\n<table class=\"overview\">\n";
  for (const auto& [label, value] : rows) table += "<tr><th scope=\"row\">" + label + "</th>" + value + "</tr>\n";
  return table + "</table>\n</div>\n";
}

// What a reader compares with other summaries of a set: the records, their years, types, sources,
// citations, authors and keywords.
Text mainInformation(const ReportData& d) {
  std::vector<std::pair<Text, Text>> rows;
  const auto row = [&rows](std::string_view label, std::string_view value) { rows.emplace_back(label, value); };
  // Keeps ratio within its condition d > 0: a set without records shows an en dash instead of
  // dividing by zero.
  const auto perRecord = [&d](int64_t n) { return d.records > 0 ? ratio(n, d.records) : Text("&#8211;"); };
  row("Records", valueCell(d.records));
  if (d.years.empty()) {
    row("Years covered", cell("none: no record has a year (PY)"));
  } else {
    // Relies on the years ascending, with the oldest in front. Years are written with digits, not
    // groupDigits, so that 2010 does not turn into 2,010.
    row("Years covered", cell(digits(d.years.front().year) + "&#8211;" + digits(d.years.back().year) + " (" +
                              groupDigits(d.recordsWithYear) + " records with a year)"));
    const Text growth = growthRate(d.years);
    // An empty growth is how growthRate says that no rate is defined. The counts of both end years
    // stand beside the rate, so a reader can check it.
    row("Annual growth rate",
        cell(growth.empty() ? Text("not defined: one year, or none in the first or last year")
                            : growth + " a year (" + counted(d.years.front().count, "record", "records") + " in " +
                                  digits(d.years.front().year) + ", " + groupDigits(d.years.back().count) + " in " +
                                  digits(d.years.back().year) + ")"));
  }
  if (!d.documentTypes.empty()) row("Document types (DT)", cell(documentTypes(d)));
  row("Sources (SO)", valueCell(d.distinctSources));
  // Mean and sum both come from timesCited: 30 citations in 12 records read "2.50 (30 in all)".
  row("Citations per record (TC)", cell(perRecord(d.timesCited) + " (" + groupDigits(d.timesCited) + " in all)"));
  row("Cited references per record", cell(perRecord(d.citedReferences)));
  row("Distinct authors (AU)", valueCell(d.distinctAuthors));
  // Divides the rows with a named author; workFiles shows authorRows, a separate figure, so the
  // two need not agree.
  row("Authors per record", cell(perRecord(d.namedAuthorRows)));
  row("Single-authored records", valueCell(d.singleAuthored));
  row("Records with a DOI", valueCell(d.recordsWithDoi));
  row("Distinct author keywords (DE)", valueCell(d.distinctAuthorKeywords));
  row("Distinct Keywords Plus (ID)", valueCell(d.distinctKeywordsPlus));
  return rowsTable(rows);
}

// The sizes of the tables, networks and export that the run wrote.
Text workFiles(const ReportData& d) {
  std::vector<std::pair<Text, Text>> rows;
  const auto row = [&rows](std::string_view label, std::string_view value) { rows.emplace_back(label, value); };
  row("Records (core.dbf)", valueCell(d.records));
  row("Cited references (rows of cr.dbf)", valueCell(d.citedReferences));
  row("Distinct cited references (rows of cr1.dbf)", valueCell(d.distinctReferences));
  row("Author names (rows of au.dbf)", valueCell(d.authorRows));
  row("Author keywords (rows of de.dbf)", valueCell(d.keywordRows));
  row("Keywords Plus (rows of id.dbf)", valueCell(d.keywordPlusRows));
  // The four figures are shown only when haveNetworks is set; otherwise one line takes their
  // place, so that a zero is not read as a finding.
  if (d.haveNetworks) {
    row("Within-set citations by key (arcs of lcs.net)", valueCell(d.byKey));
    row("Within-set citations by DOI", valueCell(d.byDoi));
    row("Within-set citations by both", valueCell(d.byBoth));
    row("Arcs of lcsdoi.net (by key or DOI)", valueCell(d.doiNetworkArcs));
  } else {
    row("Within-set citations", cell("not available: lcs.net or lcsdoi.net is missing"));
  }
  // The figures of the export are read only when this run wrote it; otherwise the row says so
  // instead of showing values of no export.
  if (d.exportFigures.written) {
    const ExportFigures& e = d.exportFigures;
    row("SPSS export: threshold", cell("references cited more than " + counted(e.threshold, "time", "times")));
    row("SPSS export: matrix (mtrx.txt)",
        cell(counted(e.columns, "column", "columns") + " &#215; " + counted(e.rows, "row", "rows") + ", " +
             counted(e.bytes, "byte", "bytes")));
  } else {
    row("SPSS export", cell("not written in this run"));
  }
  return rowsTable(rows);
}

Text overview(const ReportData& d) {
  Text body = "<div class=\"pair\">\n<div>\n<h3>The set</h3>\n" + mainInformation(d) +
              "</div>\n<div>\n<h3>The files of this run</h3>\n" + workFiles(d) + "</div>\n</div>\n";
  if (!d.missing.empty()) {
    Text names;
    for (const Text& m : d.missing) names += (names.empty() ? "" : ", ") + escapeHtml(m);
    body += "<p class=\"note\">Not found (or held by another program), so left out: " + names + ".</p>\n";
  }
  if (!d.damaged.empty()) {
    Text names;
    for (const auto& [name, why] : d.damaged)
      names += (names.empty() ? "" : ", ") + escapeHtml(name) + " (" + escapeHtml(why) + ")";
    body += "<p class=\"note\">Left incomplete by a failed write, so the figures read from them are not whole: " +
            names + ".</p>\n";
  }
  return section("overview", "Overview", body);
}

// The lasting warnings of the run, as the screen and standard error gave them; none, no section.
Text runWarnings(const ReportData& d) {
  // The navigation has no link to this section, as it is absent when the run gave no warning.
  if (d.warnings.empty()) return {};
  Text items;
  for (const Text& w : d.warnings) items += "<li>" + escapeHtml(w) + "</li>\n";
  return section("warnings", "Warnings of this run", "<ul class=\"note\">\n" + items + "</ul>\n");
}

Text annualProduction(const ReportData& d) {
  // The section is written even without years, so that the link in the navigation has its target.
  if (d.years.empty()) {
    return section("years", "Annual production", none("No record has a year of publication (PY)."));
  }
  Text table = "<table>\n<tr><th>Year</th><th>Records</th></tr>\n";
  for (const YearCount& y : d.years) {
    // Years without records are left out of the table; yearChart gets the whole list, zeros
    // included.
    if (y.count > 0) table += "<tr><td>" + digits(y.year) + "</td>" + numberCell(y.count) + "</tr>\n";
  }
  table += "</table>\n";
  Text body = pair(yearChart("Records per year of publication", d.years), table, {}, "scroll");
  const int64_t without = d.records - d.recordsWithYear;
  if (without > 0) body += "<p class=\"note\">" + groupDigits(without) + " records without a year are not shown.</p>\n";
  return section("years", "Annual production", body);
}

Text doiCell(std::string_view doi) {
  if (doi.empty()) return "<td></td>";
  // The link has the DOI percent-encoded by doiLink, the visible text has it as it stands: a blank
  // becomes %20 in the one and stays a blank in the other. Each is then escaped for its place in
  // the page.
  return "<td class=\"doi\"><a href=\"" + escapeHtml(doiLink(doi)) + "\">" + escapeHtml(doi) + "</a></td>";
}

Text topRecords(const ReportData& d) {
  // An empty list has two causes, told apart by haveNetworks: no citations within the set, or no
  // networks to read them from.
  if (d.topRecords.empty()) {
    return section("most-cited", "Records most cited within the set",
                   none(d.haveNetworks ? "No record of the set is cited by another record of the set."
                                       : "The within-set networks are missing."));
  }
  Text table =
      "<div class=\"wrap\">\n<table "
      "class=\"records\">\n<tr><th>#</th><th>LCSDOI</th><th>LCS</th><th>TC</th><th>Year</th><th>First author</th>"
      "<th>Title</th><th>DOI</th></tr>\n";
  // A cap for this table only: historiograph numbers the same list from its start and draws all of
  // it, so equal numbers name equal records.
  const size_t n = std::min(d.topRecords.size(), kTopRecordsTable);
  for (size_t i = 0; i < n; ++i) {
    const TopRecord& r = d.topRecords[i];
    // Numbers start at 1 while indexes start at 0. The row's id is written with digits, free of
    // the commas that groupDigits would add from 1,000 on. A year of 0 leaves its cell empty.
    table += "<tr id=\"record-" + digits(static_cast<int64_t>(i) + 1) + "\"><td class=\"n\">" +
             digits(static_cast<int64_t>(i) + 1) + "</td>" + numberCell(r.lcsdoi) + numberCell(r.lcs) +
             numberCell(r.tc) + "<td class=\"n\">" + (r.year > 0 ? digits(r.year) : Text()) + "</td>" +
             cell(escapeHtml(r.author)) + "<td class=\"title\">" + escapeHtml(r.title) + "</td>" + doiCell(r.doi) +
             "</tr>\n";
  }
  table += "</table>\n</div>\n";
  const Text note =
      "<p class=\"note\">LCSDOI: how often the records of this set cite the record, found by citation key or "
      "DOI (lcsdoi.net); LCS: by key only (lcs.net); TC: times cited in the whole Web of Science. Ties "
      "keep the order of the records in the export.</p>\n";
  return section("most-cited", "Records most cited within the set", note + table);
}

Text historiograph(const ReportData& d) {
  const char* heading = "Historiograph";
  // Returns before the layout, so layoutHistoriograph is not called with an empty node list.
  if (d.topRecords.empty()) {
    return section("historiograph", heading,
                   none("No record of the set is cited by another record of the set, so there is nothing to draw."));
  }
  std::vector<HistNode> nodes;
  // Nodes keep the order of topRecords, because the arcs name their ends by index into the node
  // list and the table below uses the same numbers. The label stays as table bytes, with the year
  // only when there is one.
  for (const TopRecord& r : d.topRecords) {
    nodes.push_back(HistNode{r.author + (r.year > 0 ? " " + digits(r.year) : Text()), r.year, r.lcsdoi, r.nr});
  }
  // The same nodes and arcs must go to the layout and later to historiographSvg, as the layout's
  // places are held by node index.
  const HistLayout layout = layoutHistoriograph(nodes, d.arcs);
  // One text for each node, filled arc by arc; a citing index has to be below nodes.size().
  std::vector<Text> cites(nodes.size());
  for (const HistArc& a : d.arcs) {
    Text& list = cites[a.citing];
    // Arcs from node 0 to node 3 with count 2 and to node 5 with count 1 give "4 (2×), 6": the
    // numbers of the drawing, not the indexes.
    list += (list.empty() ? "" : ", ") + digits(static_cast<int64_t>(a.cited) + 1);
    if (a.count > 1) list += " (" + digits(a.count) + "&#215;)";
  }
  Text table = "<table>\n<tr><th>#</th><th>Year</th><th>First author</th><th>LCSDOI</th><th>Cites</th></tr>\n";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const TopRecord& r = d.topRecords[i];
    table += "<tr><td class=\"n\">" + digits(static_cast<int64_t>(i) + 1) + "</td>" +
             cell(r.year > 0 ? digits(r.year) : Text()) + cell(escapeHtml(r.author)) + numberCell(r.lcsdoi) +
             cell(cites[i]) + "</tr>\n";
  }
  table += "</table>\n";
  const Text note = "<p class=\"note\">The " + digits(static_cast<int64_t>(nodes.size())) +
                    " records most cited within the set (by LCSDOI), numbered as in the table above, placed "
                    "by year from the oldest at the top, with every citation among them from lcsdoi.net: an "
                    "arrow points from the citing record to the cited one (a thick one: cited more than once). "
                    "Records of one year stand side by side, in the order that lets the fewest arrows cross; a "
                    "circle's area grows with its LCSDOI, and a dashed line names the years between two bands that "
                    "have none of these records.</p>\n";
  const Text title = "Citations among the " + digits(static_cast<int64_t>(nodes.size())) + " most cited records";
  return section("historiograph", heading, note + pair(historiographSvg(title, nodes, d.arcs, layout), table, "wide"));
}

// Id, headings, empty text and note are put into the page as HTML, as the callers pass fixed
// strings; the values of the list come from tables and are escaped on the way to their cells.
Text topList(std::string_view id, std::string_view heading, std::string_view valueHeading,
             std::string_view countHeading, const std::vector<Counted>& list, std::string_view empty,
             std::string_view note = {}) {
  if (list.empty()) return section(id, heading, none(empty));
  std::vector<Bar> bars;
  Text table = "<table>\n<tr><th>#</th><th>" + Text(valueHeading) + "</th><th>" + Text(countHeading) + "</th></tr>\n";
  for (size_t i = 0; i < list.size(); ++i) {
    // The bar takes the value as table bytes, the cell the escaped text. Both grow in one loop, so
    // bar i and row i show the same entry.
    bars.push_back(Bar{list[i].value, list[i].count});
    table += "<tr><td class=\"n\">" + digits(static_cast<int64_t>(i) + 1) + "</td>" + cell(escapeHtml(list[i].value)) +
             numberCell(list[i].count) + "</tr>\n";
  }
  table += "</table>\n";
  const Text chart = horizontalBarChart(heading, countHeading, bars);
  Text body = note.empty() ? Text() : "<p class=\"note\">" + Text(note) + "</p>\n";
  return section(id, heading, body + pair(chart, table));
}

Text mapSection(const maps::MapSummary& m) {
  // Has to be built as renderReport builds its link to the first map, or that link leads nowhere.
  const Text id = "map-" + escapeHtml(m.name);
  const Text countName = escapeHtml(m.countName);
  // The paragraph is left open here: an empty map closes it at once, otherwise the sentences on
  // the drawing are added first.
  Text note = "<p class=\"note\">" + groupDigits(static_cast<int64_t>(m.items.size())) + " of " +
              groupDigits(m.candidates) + " items reached the minimum of " + groupDigits(m.minimum) + " " + countName +
              " and make the map (maps/" + escapeHtml(m.name) + ".net, .clu and .json), in " +
              counted(m.clusters, "cluster", "clusters") + ", with " +
              counted(static_cast<int64_t>(m.links.size()), "link", "links") + ".";
  // mapSvg needs at least one item, so a map without items ends here with its counts alone.
  if (m.items.empty()) return section(id, escapeHtml(m.title), note + "</p>\n");
  // The same bound that itemsToDraw applies in mapSvg, so the sentence gives the number of
  // circles: 250 items give 100, 40 give 40.
  const size_t drawn = std::min(m.items.size(), kMapItemsDrawn);
  note += " The drawing shows the " + groupDigits(static_cast<int64_t>(drawn)) +
          " items of largest count: a circle's area grows with its count, its colour is its cluster, the "
          "larger ones are labelled where there is room (every circle names itself as a tooltip), and the "
          "strongest links among them (at most " +
          groupDigits(static_cast<int64_t>(kMapLinksDrawn)) +
          ") are drawn faint. The layout places linked items near each other.</p>\n";
  return section(id, escapeHtml(m.title), note + pair(mapSvg(m), clusterTable(m), "map"));
}

}  // namespace

Text renderReport(const ReportData& d) {
  // The style element is inline, which the policy allows by 'unsafe-inline' for styles alone;
  // without that the page would show unstyled. An image file or web font added here would be
  // refused under default-src 'none'.
  Text page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>arcvane report: " +
      groupDigits(d.records) + " records</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  // These ten links are fixed because their sections are written for any data, with a sentence in
  // place of an empty table.
  page += "<header>\n<h1>The set at a glance</h1>\n<p class=\"note\">" + groupDigits(d.records) +
          " records of data.txt, from the tables and networks that arcvane wrote in this folder.</p>\n"
          "<nav><a href=\"#overview\">Overview</a><a href=\"#years\">Annual production</a>"
          "<a href=\"#most-cited\">Most cited within the set</a><a href=\"#historiograph\">Historiograph</a>"
          "<a href=\"#authors\">Authors</a><a href=\"#sources\">Sources</a><a href=\"#keywords\">Author keywords</a>"
          "<a href=\"#keywords-plus\">Keywords Plus</a><a href=\"#categories\">Subject categories</a>"
          "<a href=\"#references\">Cited references</a>";
  // One link stands for all maps: it leads to the first, and the others follow it at the end of
  // the page.
  if (!d.maps.empty()) page += "<a href=\"#map-" + escapeHtml(d.maps.front().name) + "\">Science maps</a>";
  page += "</nav>\n</header>\n<main>\n";
  page += runWarnings(d);
  page += overview(d);
  page += annualProduction(d);
  page += topRecords(d);
  page += historiograph(d);
  // From here on one function writes six lists. The id of each is the target of a link above and
  // must stay the same in both places.
  page += topList("authors", "Most frequent authors", "Author (AU)", "records", d.authors,
                  "No record has a named author.", "[Anonymous] is no author and is not counted.");
  page += topList("sources", "Most frequent sources", "Source (SO)", "records", d.sources, "No record has a source.");
  page += topList("keywords", "Most frequent author keywords", "Author keyword (DE, lower case)", "records",
                  d.authorKeywords, "No record has author keywords (DE).");
  page += topList("keywords-plus", "Most frequent Keywords Plus", "Keyword Plus (ID)", "records", d.keywordsPlus,
                  "No record has Keywords Plus (ID).");
  page += topList("categories", "Most frequent subject categories", "Subject category (WC)", "records", d.categories,
                  "No record has a subject category of the 224 that wc10.vec counts.",
                  "The counts of wc10.vec: how many records name each of its 224 categories.");
  // The text for an empty list depends on its cause: no records at all, or records that came
  // without references.
  page += topList("references", "Most cited references", "Cited reference (cr1.dbf)", "citations", d.references,
                  d.records == 0 ? "There are no records, and so no cited references."
                                 : "The records cite no references (export them with \"Full Record and Cited "
                                   "References\").",
                  "How often the records of the set cite each reference (freq of cr1.dbf), a record that "
                  "cites it twice counting twice.");
  // In list order, so that the map named by the link in the navigation comes first.
  for (const maps::MapSummary& m : d.maps) page += mapSection(m);
  page +=
      "</main>\n<footer>\n<p class=\"note\">Top lists: the 20 highest counts; equal counts in the byte order of "
      "their text, cited references in the order of cr1.dbf. Written by arcvane.</p>\n</footer>\n</body>\n</html>\n";
  return page;
}

}  // namespace av
