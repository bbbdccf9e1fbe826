// Gathers the report's values from the tables through the store, streaming every table once (a top
// list of more distinct values than fit in memory reads its table once per hash part).
#include "report/report.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "run/console.h"
#include "run/trace.h"
#include "tablestore/file_errors.h"
#include "tablestore/damaged_files.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av {
namespace {

// Opens table name in the current area when its file exists and no other program has it locked.
bool openTable(std::string_view name, ReportData& data) {
  const Text file = Text(name) + ".dbf";
  if (FFILE(file)) {
    DBUSEAREA(name);
    if (areaInUse()) return true;
  }
  data.missing.push_back(file);
  return false;
}

int64_t numberAt(int pos) { return pos > 0 ? FIELDNUM(pos).asInt() : 0; }
std::string_view textAt(int pos) { return pos > 0 ? trimmedView(FIELDVIEW(pos)) : std::string_view(); }

// Walks every row of the table open in the current area, once per pass the counter asks for.
// A value equal to `skip` is not counted.
template <typename Row>
void countColumn(TopCounts& counter, int pos, std::string_view progress, Row alsoOnFirstWalk,
                 std::string_view skip = {}) {
  const int64_t total = RECCOUNT().asInt();
  bool first = true;
  do {
    int64_t done = 0;
    DBGOTOP();
    while (!DBEOF()) {
      const std::string_view value = textAt(pos);
      if (!value.empty() && value != skip) counter.add(value);
      if (first) alsoOnFirstWalk();
      if ((++done & 4095) == 0) showProgress(progress, done, total);
      DBSKIP();
    }
    first = false;
  } while (counter.nextPass());
}

// lcs.dbf: the records per year and the records most cited within the set. Row i of lcs.dbf is row
// i of core.
std::vector<int64_t> readScores(ReportData& data) {
  AV_CALL("readScores");
  std::vector<int64_t> recnos;
  if (!openTable("lcs", data)) return recnos;
  const int nrPos = FIELDPOS("nr"), lcsPos = FIELDPOS("lcs"), doiPos = FIELDPOS("lcsdoi");
  const int tcPos = FIELDPOS("tc"), pyPos = FIELDPOS("py"), auPos = FIELDPOS("au");
  std::map<int64_t, int64_t> perYear;
  std::vector<std::pair<TopRecord, int64_t>> best;  // best first, with the row number
  DBGOTOP();
  while (!DBEOF()) {
    const int64_t year = numberAt(pyPos);
    if (year > 0) ++perYear[year];
    const int64_t score = numberAt(doiPos);
    const bool full = best.size() == kHistoriographNodes;
    if (score > 0 && !(full && score <= best.back().first.lcsdoi)) {
      TopRecord r{TRIM(textAt(nrPos)), numberAt(lcsPos), score, numberAt(tcPos), year, TRIM(textAt(auPos)), {}, {}};
      auto at =
          std::upper_bound(best.begin(), best.end(), score,
                           [](int64_t s, const std::pair<TopRecord, int64_t>& kept) { return s > kept.first.lcsdoi; });
      best.insert(at, {r, RECNO().asInt()});
      if (best.size() > kHistoriographNodes) best.pop_back();
    }
    DBSKIP();
  }
  data.haveNetworks = true;
  for (const auto& [year, count] : perYear) data.recordsWithYear += count;
  if (!perYear.empty()) {
    for (int64_t y = perYear.begin()->first; y <= perYear.rbegin()->first; ++y) {
      const auto found = perYear.find(y);
      data.years.push_back(YearCount{y, found == perYear.end() ? 0 : found->second});
    }
  }
  for (auto& [record, recno] : best) {
    data.topRecords.push_back(record);
    recnos.push_back(recno);
  }
  return recnos;
}

// core: the sources, the DOIs of the records, and the title and DOI of the most cited ones.
void readRecords(ReportData& data, const std::vector<int64_t>& topRecnos) {
  AV_CALL("readRecords");
  if (!openTable("core", data)) return;
  data.records = RECCOUNT().asInt();
  const int soPos = FIELDPOS("so"), doiPos = FIELDPOS("doi"), tiPos = FIELDPOS("ti");
  const int dtPos = FIELDPOS("dt"), tcPos = FIELDPOS("tc");
  TopCounts sources(kTopList, kMaxDistinctInMemory);
  std::map<Text, int64_t> types;  // Web of Science knows a few dozen document types
  countColumn(sources, soPos, "Report: sources", [&] {
    data.timesCited += numberAt(tcPos);
    const std::string_view type = textAt(dtPos);
    ++types[type.empty() ? Text("(none)") : Text(type)];
    if (!textAt(doiPos).empty()) ++data.recordsWithDoi;
  });
  data.sources = sources.top();
  data.distinctSources = sources.distinct();
  std::vector<Counted> ranked;
  for (const auto& [type, n] : types) ranked.push_back(Counted{type, n});
  std::stable_sort(ranked.begin(), ranked.end(), ranksBefore);
  for (size_t i = 0; i < ranked.size(); ++i) {
    if (i < kDocumentTypes) {
      data.documentTypes.push_back(ranked[i]);
    } else {
      data.otherDocumentTypes += ranked[i].count;
    }
  }
  for (size_t i = 0; i < topRecnos.size(); ++i) {
    DBGOTO(topRecnos[i]);
    data.topRecords[i].title = TRIM(textAt(tiPos));
    data.topRecords[i].doi = TRIM(LTRIM(textAt(doiPos)));
  }
}

// A table of terms (de, id): its rows, its distinct terms and its most frequent terms in the field au.
std::vector<Counted> readTerms(std::string_view table, ReportData& data, int64_t& rows, int64_t* distinct) {
  AV_CALL("readTerms");
  if (!openTable(table, data)) return {};
  rows = RECCOUNT().asInt();
  TopCounts terms(kTopList, kMaxDistinctInMemory);
  countColumn(terms, FIELDPOS("au"), "Report: " + Text(table) + ".dbf", [] {});
  if (distinct != nullptr) *distinct = terms.distinct();
  return terms.top();
}

// au: the authors, "[Anonymous]" left out, and the records with exactly one named author (a record
// with a first author and no second one, whatever order the rows come in).
void readAuthors(ReportData& data) {
  AV_CALL("readAuthors");
  if (!openTable("au", data)) return;
  constexpr std::string_view kAnonymous = "[Anonymous]";
  data.authorRows = RECCOUNT().asInt();
  const int auPos = FIELDPOS("au"), aunrPos = FIELDPOS("aunr");
  int64_t firsts = 0, seconds = 0;
  TopCounts authors(kTopList, kMaxDistinctInMemory);
  countColumn(
      authors, auPos, "Report: au.dbf",
      [&] {
        const std::string_view name = textAt(auPos);
        if (name.empty() || name == kAnonymous) return;
        ++data.namedAuthorRows;
        const int64_t position = numberAt(aunrPos);
        if (position == 1) ++firsts;
        if (position == 2) ++seconds;
      },
      kAnonymous);
  data.singleAuthored = std::max<int64_t>(0, firsts - seconds);
  data.distinctAuthors = authors.distinct();
  data.authors = authors.top();
}

// wc10: the counts of wc10.vec by the names of its rows.
void readCategories(ReportData& data) {
  AV_CALL("readCategories");
  if (!openTable("wc10", data)) return;
  const int scPos = FIELDPOS("sc"), numberPos = FIELDPOS("number");
  std::vector<Counted> all;
  DBGOTOP();
  while (!DBEOF()) {
    const int64_t n = numberAt(numberPos);
    data.categoryTotal += n;
    if (n > 0) all.push_back(Counted{TRIM(textAt(scPos)), n});
    DBSKIP();
  }
  std::stable_sort(all.begin(), all.end(), ranksBefore);
  if (all.size() > kTopList) all.resize(kTopList);
  data.categories = all;
}

// cr and cr1: the cited references, and the most cited of them.
void readReferences(ReportData& data) {
  AV_CALL("readReferences");
  if (openTable("cr", data)) data.citedReferences = RECCOUNT().asInt();
  if (!openTable("cr1", data)) return;
  data.distinctReferences = RECCOUNT().asInt();
  const int freqPos = FIELDPOS("freq"), crPos = FIELDPOS("cr");
  TopRows best(kTopList);
  int64_t done = 0;
  DBGOTOP();
  while (!DBEOF()) {
    best.offer(numberAt(freqPos), textAt(crPos));
    if ((++done & 4095) == 0) showProgress("Report: cr1.dbf", done, data.distinctReferences);
    DBSKIP();
  }
  data.references = best.top();
}

// The within-set citations as the network counted them, when it made cr_lcs2.
void takeWithinSetCounts(ReportData& data, const WithinSetCounts& counts) {
  if (!counts.made) {
    data.missing.push_back("cr_lcs2.dbf");
    data.haveNetworks = false;
    return;
  }
  data.byKey = counts.byKey;
  data.byDoi = counts.byDoi;
  data.byBoth = counts.byBoth;
}

// Calls line(text) for every line of a text file (CR LF or LF), read in blocks; false when the file
// cannot be read.
template <typename Line>
bool forEachLine(std::string_view name, Line line) {
  if (!FFILE(name)) return false;
  const int in = openForReading(name);
  if (in < 0) return false;
  Text block(1 << 16, ' ');
  Text pending;
  int64_t n = 0;
  while ((n = FREAD(in, block, static_cast<int64_t>(block.size()))) > 0) {
    pending.append(block, 0, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != Text::npos; start = end + 1) {
      size_t stop = end;
      if (stop > start && pending[stop - 1] == '\r') --stop;
      line(std::string_view(pending).substr(start, stop - start));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) line(std::string_view(pending));
  FCLOSE(in);
  return true;
}

// The next blank-separated word of s from position at on.
std::string_view nextWord(std::string_view s, size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
  const size_t start = at;
  while (at < s.size() && s[at] != ' ') ++at;
  return s.substr(start, at - start);
}

// lcsdoi.net: how many arcs it holds, and those among the most cited records, merged by pair.
void readDoiNetwork(ReportData& data) {
  AV_CALL("readDoiNetwork");
  std::unordered_map<Text, size_t> node;  // the number of the record's identifier (n12: 12)
  for (size_t i = 0; i < data.topRecords.size(); ++i) node[SUBSTR(data.topRecords[i].nr, 2)] = i;
  std::map<std::pair<size_t, size_t>, int64_t> among;
  bool inArcs = false;
  int64_t arcs = 0;
  const bool read = forEachLine("lcsdoi.net", [&](std::string_view line) {
    if (!inArcs) {
      inArcs = line == "*Arcs";
      return;
    }
    size_t at = 0;
    const std::string_view citing = nextWord(line, at);
    const std::string_view cited = nextWord(line, at);
    if (citing.empty()) return;
    ++arcs;
    const auto from = node.find(Text(citing));
    const auto to = node.find(Text(cited));
    if (from != node.end() && to != node.end()) ++among[{from->second, to->second}];
  });
  if (!read) {
    data.missing.push_back("lcsdoi.net");
    data.haveNetworks = false;
    return;
  }
  data.doiNetworkArcs = arcs;
  for (const auto& [pair, count] : among) data.arcs.push_back(HistArc{pair.first, pair.second, count});
}

}  // namespace

ReportData gatherReport(const RunRecord& run) {
  AV_CALL("gatherReport");
  ReportData data;
  data.exportFigures = run.exportFigures;
  for (const DamagedFile& file : damagedFiles()) data.damaged.emplace_back(file.name, file.reason);
  DBCLOSEALL();
  DBSELECTAREA(1);
  const std::vector<int64_t> topRecnos = readScores(data);
  DBCLOSEALL();
  readRecords(data, topRecnos);
  DBCLOSEALL();
  readAuthors(data);
  DBCLOSEALL();
  data.authorKeywords = readTerms("de", data, data.keywordRows, &data.distinctAuthorKeywords);
  DBCLOSEALL();
  data.keywordsPlus = readTerms("id", data, data.keywordPlusRows, &data.distinctKeywordsPlus);
  DBCLOSEALL();
  readCategories(data);
  DBCLOSEALL();
  readReferences(data);
  DBCLOSEALL();
  if (data.haveNetworks) takeWithinSetCounts(data, run.withinSet);
  if (data.haveNetworks) readDoiNetwork(data);
  data.maps = run.maps;
  return data;
}

void writeReport(const RunRecord& run) {
  AV_CALL("writeReport");
  FERASE("report.html");
  const int out = createForWriting("report.html");
  if (out < 0) return;
  ReportData data = gatherReport(run);
  for (const std::string& warning : lastingWarnings()) data.warnings.push_back(warning);
  const Text page = renderReport(data);
  FWRITE(out, page);
  FCLOSE(out);
}

}  // namespace av
