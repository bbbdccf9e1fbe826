// The within-set citation networks. lcs.net: record A has an arc to record B when one of A's
// cited references, lower-cased, is exactly B's lower-cased citation key. lcsdoi.net: the same
// vertices and arcs, and one arc more for every reference that the key did not match but whose DOI
// is a record's DOI. The lower-cased copies core_lcs, cr1_lcs, cr_lcs and cr_lcs2 are rebuilt by
// every call and left on disk; lcs.dbf lists every record's local citation scores.
#include "networks/doi_citations.h"
#include "networks/local_scores.h"
#include "networks/networks.h"
#include "networks/pajek.h"
#include "run/console.h"
#include "run/trace.h"
#include "tablestore/store.h"

#include <unordered_set>
#include <vector>

namespace av {
namespace {

KeyBlock fieldKey(int pos) {
  return [pos] { return FIELDTEXT(pos); };
}

// A reference that only its DOI links to a record: the citing record's number field and the record.
struct DoiArc {
  Text citing;
  const CitedRecord* cited;
};

// What the DOIs add to the citations found by key.
struct DoiCitations {
  RecordsByDoi records;
  std::vector<DoiArc> arcs;  // the references the key did not match, in the order of cr_lcs2
  int64_t byDoi = 0;         // references whose DOI is a record's DOI
  int64_t byBoth = 0;        // of those, the ones the key matched as well
};

// Copies the table open in the current area to copyName, lower-casing the cr of every row of the
// copy as it is written (and running alsoEachRow on it), and opens the copy there.
void openLowerCasedCopy(std::string_view copyName, const Action& alsoEachRow = nullptr) {
  const int crPos = FIELDPOS("cr");
  DBCOPY(copyName, nullptr, [crPos, &alsoEachRow] {
    pollInterrupt();
    const Text text = FIELDTEXT(crPos);
    const Text lower = LOWER(text);
    if (lower != text) FIELDPUT(crPos, lower);
    if (alsoEachRow) alsoEachRow();
  });
  DBUSEAREA(copyName);
}

// Area 1 core_lcs, area 2 cr1_lcs, area 3 cr_lcs under cr3.ntx; returns the core count C. The
// records' DOIs are noted while core is copied.
Number makeWorkTables(RecordsByDoi& records) {
  AV_CALL("makeWorkTables");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  const int nrPos = FIELDPOS("nr");
  const int doiPos = FIELDPOS("doi");
  openLowerCasedCopy("core_lcs", [&records, nrPos, doiPos] {
    if (doiPos > 0) records.add(FIELDVIEW(doiPos), RECNO().asInt(), FIELDVIEW(nrPos));
  });
  const Number C = RECCOUNT();

  DBSELECTAREA(2);
  DBUSEAREA("cr1");
  const int vrecnoPos = FIELDPOS("vrecno");
  DBEVAL([vrecnoPos] {
    if (FIELDNUM(vrecnoPos) != RECNO()) FIELDPUT(vrecnoPos, RECNO());
  });
  openLowerCasedCopy("cr1_lcs");

  DBSELECTAREA(3);
  DBUSEAREA("cr");
  openLowerCasedCopy("cr_lcs");
  DBCREATEINDEX("cr3", "cr", fieldKey(FIELDPOS("cr")));
  return C;
}

// Marks deleted every cr_lcs row whose text is exactly some record's key: one prefix seek per
// record, then the rows of equal text, which come before the longer texts beginning with the key.
// A key that an earlier record already had marks the same rows again, so it is passed over: sets
// in which many records share a key would otherwise take time in the square of their number.
void markWithinSetCitations() {
  AV_CALL("markWithinSetCitations");
  DBSELECTAREA(3);
  const int refPos = FIELDPOS("cr");
  DBSELECTAREA(1);
  const int keyPos = FIELDPOS("cr");
  const int64_t total = RECCOUNT().asInt();
  int64_t done = 0;
  std::unordered_set<Text> keysMarked;
  DBGOTOP();
  while (!DBEOF()) {
    pollInterrupt();
    const Text key = TRIM(FIELDVIEW(keyPos));
    DBSELECTAREA(3);
    if (keysMarked.insert(key).second && DBSEEK(key)) {
      while (!DBEOF() && exactEqual(trimmedView(FIELDVIEW(refPos)), key)) {
        DBDELETE();
        DBSKIP();
      }
    }
    DBSELECTAREA(1);
    if ((++done & 1023) == 0) showProgress("Within-set network: citations", done, total);
    DBSKIP();
  }
}

// cr_lcs2: the marked rows in index order; then no row of either table stays marked. Unmarking
// cr_lcs visits every row in that order, and there the DOI of every reference is looked up once:
// a marked row is a citation by key, an unmarked one whose DOI a record has a citation by DOI only.
void collectCitations(DoiCitations& doi) {
  AV_CALL("collectCitations");
  DBSELECTAREA(3);
  const int nrPos = FIELDPOS("nr");
  const int doiPos = FIELDPOS("doi");
  DBGOTOP();
  DBCOPY("cr_lcs2", [] { return DELETED(); });
  DBEVAL([&doi, nrPos, doiPos] {
    const bool byKey = DELETED();
    if (byKey) DBRECALL();
    const CitedRecord* cited = doiPos > 0 ? doi.records.find(FIELDVIEW(doiPos)) : nullptr;
    if (cited == nullptr) return;
    ++doi.byDoi;
    if (byKey) {
      ++doi.byBoth;
    } else {
      doi.arcs.push_back({recordNumberField(FIELDVIEW(nrPos)), cited});
    }
  });
  DBUSEAREA("cr_lcs2");
  DBEVAL([] { DBRECALL(); }, [] { return DELETED(); });
}

void writeVertices() {
  AV_CALL("writeVertices");
  writeRecordVertices();
  DBGOTOP();
  DBCREATEINDEX("nr1", "nr", fieldKey(FIELDPOS("nr")));
}

// Area 1 core_lcs under cr1.ntx, area 2 cr1_lcs under cr2.ntx, area 3 cr_lcs2 in record order.
void openArcTables() {
  AV_CALL("openArcTables");
  DBSELECTAREA(1);
  DBUSEAREA("core_lcs");
  DBCREATEINDEX("cr1", "cr", fieldKey(FIELDPOS("cr")));
  DBSELECTAREA(2);
  DBUSEAREA("cr1_lcs");
  DBCREATEINDEX("cr2", "cr", fieldKey(FIELDPOS("cr")));
}

// One arc per cr_lcs2 row, to the first record in key order whose key begins with the text; each
// arc adds 1 to the score of the record it points to.
void writeKeyArcs(LocalScores& scores) {
  AV_CALL("writeKeyArcs");
  DBSELECTAREA(1);
  const int citedPos = FIELDPOS("nr");
  DBSELECTAREA(3);
  DBUSEAREA("cr_lcs2");
  const int nrPos = FIELDPOS("nr");
  const int crPos = FIELDPOS("cr");
  DBGOTOP();
  while (!DBEOF()) {
    pollInterrupt();
    const Text row = recordNumberField(FIELDVIEW(nrPos));
    const Text key = TRIM(FIELDVIEW(crPos));
    DBSELECTAREA(1);
    Text col = "xxxx";
    if (DBSEEK(key)) {
      col = recordNumberField(FIELDVIEW(citedPos));
      scores.cite(RECNO().asInt());
    }
    QOUT(pajekArc(row, col));
    DBSELECTAREA(3);
    DBSKIP();
  }
}

void startCapture() {
  SET(17, "off");
  SET(19, "temp.txt", false);
  SET(18, "on");
}

void finishCapture(std::string_view finalName) {
  SET(18, "off");
  SET(19, "");
  finishCopy(finalName);
  SET(17, "on");
}

// lcsdoi.net: the vertices, the arcs of lcs.net from cr_lcs2, then the arcs by DOI only. Area 1
// holds core_lcs in record order and receives cr1.ntx for the seeks of the key arcs.
void writeDoiNetwork(const Number& C, const DoiCitations& doi, LocalScores& scores) {
  AV_CALL("writeDoiNetwork");
  startCapture();
  QOUT(pajekVertices(LTRIM(STR(C))));
  writeRecordVertices();
  DBCREATEINDEX("cr1", "cr", fieldKey(FIELDPOS("cr")));
  QOUT(kPajekArcs);
  writeKeyArcs(scores);
  for (const DoiArc& arc : doi.arcs) {
    pollInterrupt();
    QOUT(pajekArc(arc.citing, arc.cited->number));
    scores.cite(arc.cited->recno);
  }
  finishCapture("lcsdoi.net");
}

Text countsLine(int64_t byKey, const DoiCitations& doi) {
  const int64_t arcs = byKey + static_cast<int64_t>(doi.arcs.size());
  return "Within-set citations: " + std::to_string(byKey) + " by key, " + std::to_string(doi.byDoi) +
         " by DOI, " + std::to_string(doi.byBoth) + " by both; lcsdoi.net holds " + std::to_string(arcs) +
         " arcs";
}

}  // namespace

// lcsdoi.net is written before lcs.net, so that the capture file temp.txt is left holding lcs.net.
void withinSetNetwork() {
  AV_CALL("withinSetNetwork");
  DoiCitations doi;
  const Number C = makeWorkTables(doi.records);
  markWithinSetCitations();
  collectCitations(doi);
  DBSELECTAREA(3);
  const int64_t byKey = RECCOUNT().asInt();
  LocalScores byKeyOrDoiScores(C.asInt());
  writeDoiNetwork(C, doi, byKeyOrDoiScores);

  startCapture();
  QOUT(pajekVertices(LTRIM(STR(C))));
  writeVertices();
  DBCLOSEALL();
  QOUT(kPajekArcs);
  openArcTables();
  LocalScores byKeyScores(C.asInt());
  writeKeyArcs(byKeyScores);
  finishCapture("lcs.net");

  writeLocalScores(byKeyScores, byKeyOrDoiScores);
  showFigures(countsLine(byKey, doi));
}

}  // namespace av
