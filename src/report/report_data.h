// What the report shows, as plain values read from the tables and networks of the run.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "maps/map_summary.h"
#include "networks/network_figures.h"
#include "report/charts.h"
#include "report/historiograph.h"
#include "report/top_counts.h"
#include "tablestore/text.h"

namespace av {

inline constexpr size_t kTopRecordsTable = 20;  // rows of the table of the most cited records
inline constexpr size_t kHistoriographNodes = 30;
inline constexpr size_t kTopList = 20;       // bars of every top list
inline constexpr size_t kDocumentTypes = 8;  // named in the overview; the others are summed

// A record among the most cited within the set (from lcs.dbf, with its title and DOI from core).
struct TopRecord {
  Text nr;
  int64_t lcs = 0;
  int64_t lcsdoi = 0;
  int64_t tc = 0;
  int64_t year = 0;
  Text author;
  Text title;
  Text doi;
};

struct ReportData {
  std::vector<Text> missing;  // files the run did not leave (or that another program has locked)
  // Files that a failed write left incomplete in this run (name, then why), whose figures are not whole.
  std::vector<std::pair<Text, Text>> damaged;
  std::vector<Text> warnings;  // the lasting warnings of the run, repeated on the page

  int64_t records = 0;
  int64_t recordsWithYear = 0;
  int64_t recordsWithDoi = 0;
  int64_t citedReferences = 0;     // rows of cr.dbf
  int64_t distinctReferences = 0;  // rows of cr1.dbf
  int64_t authorRows = 0;          // rows of au.dbf
  int64_t distinctAuthors = 0;     // "[Anonymous]" is no author
  int64_t namedAuthorRows = 0;     // rows of au.dbf other than "[Anonymous]"
  int64_t singleAuthored = 0;      // records with exactly one named author
  int64_t timesCited = 0;          // the sum of TC over the records
  int64_t distinctSources = 0;
  int64_t distinctAuthorKeywords = 0;
  int64_t distinctKeywordsPlus = 0;
  std::vector<Counted> documentTypes;  // DT, the most frequent first
  int64_t otherDocumentTypes = 0;      // records of the types that documentTypes leaves out

  // The counts of the within-set citations: by key (lcs.net), by DOI, by both, and lcsdoi.net's arcs.
  bool haveNetworks = false;
  int64_t byKey = 0;
  int64_t byDoi = 0;
  int64_t byBoth = 0;
  int64_t doiNetworkArcs = 0;

  ExportFigures exportFigures;

  std::vector<YearCount> years;       // ascending, every year from the first to the last
  std::vector<TopRecord> topRecords;  // at most 30, by LCSDOI, ties in record order; only LCSDOI > 0
  std::vector<HistArc> arcs;          // lcsdoi.net's arcs among topRecords, merged by pair

  std::vector<Counted> authors, sources, authorKeywords, keywordsPlus, categories, references;
  int64_t keywordRows = 0;      // rows of de.dbf
  int64_t keywordPlusRows = 0;  // rows of id.dbf
  int64_t categoryTotal = 0;    // the sum of wc10.vec's counts

  std::vector<maps::MapSummary> maps;  // the science maps of this run, in the order of their files
};

// The page: one self-contained HTML5 file without scripts.
Text renderReport(const ReportData& data);

}  // namespace av
