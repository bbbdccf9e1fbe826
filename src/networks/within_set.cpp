// The within-set citation networks. lcs.net: record A has an arc to record B when one of A's
// cited references, lower-cased, is exactly B's lower-cased citation key. lcsdoi.net: lcs.net with
// one arc more for every reference that the key did not match but whose DOI is a record's DOI. The
// lower-cased copies core_lcs, cr1_lcs, cr_lcs and cr_lcs2 are rebuilt by every call and left on
// disk; lcs.dbf lists every record's local citation scores.
#include "networks/doi_citations.h"
#include "networks/local_scores.h"
#include "networks/networks.h"
#include "networks/pajek.h"
#include "networks/within_set_repeat.h"
#include "run/console.h"
#include "run/finish_copy.h"
#include "run/trace.h"
#include "tablestore/error.h"
#include "tablestore/host.h"
#include "tablestore/file_errors.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace av {
namespace {

KeyBlock fieldKey(int pos) {
  return [pos] { return FIELDTEXT(pos); };
}

// Copies the table open in the current area to copyName, lower-casing the cr of every row of the
// copy as it is written (and running alsoEachRow on it), and opens the copy there.
void openLowerCasedCopy(std::string_view copyName, const Action& alsoEachRow = nullptr) {
  const int crPos = FIELDPOS("cr");
  DBCOPY(copyName, nullptr, [crPos, &alsoEachRow] {
    checkInterrupt();
    const std::string_view text = FIELDVIEW(crPos);
    if (std::any_of(text.begin(), text.end(), [](char c) { return lowerByte(c) != c; })) FIELDPUT(crPos, LOWER(text));
    if (alsoEachRow) alsoEachRow();
  });
  DBUSEAREA(copyName);
}

// Area 1 core_lcs, area 2 cr1_lcs, area 3 cr_lcs under cr3.ntx; returns the core count C. The
// records' DOIs are noted while core is copied, and looked up for every reference while cr is.
Number makeWorkTables(DoiCitations& doi) {
  AV_CALL("makeWorkTables");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  const int nrPos = FIELDPOS("nr");
  const int doiPos = FIELDPOS("doi");
  openLowerCasedCopy("core_lcs", [&doi, nrPos, doiPos] {
    if (doiPos > 0) doi.records.add(FIELDVIEW(doiPos), RECNO().asInt(), FIELDVIEW(nrPos));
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
  const int citingPos = FIELDPOS("nr");
  const int refDoiPos = FIELDPOS("doi");
  openLowerCasedCopy("cr_lcs", [&doi, citingPos, refDoiPos] {
    if (refDoiPos > 0) doi.noteReference(RECNO().asInt(), FIELDVIEW(citingPos), FIELDVIEW(refDoiPos));
  });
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
    checkInterrupt();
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
// cr_lcs walks every row in that order, and tells the DOI citations which rows the key matched (the
// marked ones): the walk tests only the flags and reads no record it does not change.
void collectCitations(DoiCitations& doi) {
  AV_CALL("collectCitations");
  DBSELECTAREA(3);
  DBGOTOP();
  DBCOPY("cr_lcs2", [] { return DELETED(); });
  DBEVAL([&doi] {
    const bool byKey = DELETED();
    if (byKey) DBRECALL();
    doi.settle(RECNO().asInt(), byKey);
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

// One arc per cr_lcs2 row, to the first record in key order whose key begins with the text; each
// arc adds 1 to the score of the record it points to.
void writeArcs(LocalScores& scores) {
  AV_CALL("writeArcs");
  DBSELECTAREA(1);
  DBUSEAREA("core_lcs");
  const int citedPos = FIELDPOS("nr");
  DBCREATEINDEX("cr1", "cr", fieldKey(FIELDPOS("cr")));
  DBSELECTAREA(2);
  DBUSEAREA("cr1_lcs");
  DBCREATEINDEX("cr2", "cr", fieldKey(FIELDPOS("cr")));
  DBSELECTAREA(3);
  DBUSEAREA("cr_lcs2");
  const int nrPos = FIELDPOS("nr");
  const int crPos = FIELDPOS("cr");
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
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

// Writes bytes to out in blocks of about kBlock bytes; put keeps them until a block is full.
class BlockWriter {
 public:
  static constexpr size_t kBlock = 1 << 16;
  explicit BlockWriter(int out) : out_(out) {}
  void put(std::string_view bytes) {
    pending_ += bytes;
    if (pending_.size() >= kBlock) flush();
  }
  void flush() {
    if (!pending_.empty()) FWRITE(out_, pending_);
    pending_.clear();
  }

 private:
  int out_;
  Text pending_;
};

// lcsdoi.net: the bytes of lcs.net, then one arc line per reference that only its DOI links, each
// after a CR LF; each such arc adds 1 to the score of the record it points to. Copying lcs.net keeps
// its vertices and arcs byte for byte and needs neither its index nor its seeks again.
void writeDoiNetwork(const DoiCitations& doi, LocalScores& scores) {
  AV_CALL("writeDoiNetwork");
  FERASE("lcsdoi.net");
  const int in = openForReading("lcs.net");
  const int out = in < 0 ? -1 : createForWriting("lcsdoi.net");
  if (out >= 0) {
    BlockWriter writer(out);
    Text buffer(BlockWriter::kBlock, ' ');
    int64_t n = 0;
    while ((n = FREAD(in, buffer, static_cast<int64_t>(buffer.size()))) > 0) {
      writer.put(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    for (const DoiArc& arc : doi.arcs()) {
      checkInterrupt();
      writer.put("\r\n");
      writer.put(pajekArc(arc.citing, arc.cited->number));
      scores.cite(arc.cited->recno);
    }
    writer.flush();
    FCLOSE(out);
  }
  if (in >= 0) FCLOSE(in);
}

Text countsLine(int64_t byKey, const DoiCitations& doi) {
  const int64_t arcs = byKey + static_cast<int64_t>(doi.arcs().size());
  return "Within-set citations: " + std::to_string(byKey) + " by key, " + std::to_string(doi.byDoi()) + " by DOI, " +
         std::to_string(doi.byBoth()) + " by both; lcsdoi.net holds " + std::to_string(arcs) + " arcs";
}

}  // namespace

WithinSetCounts withinSetNetwork(WithinSetCall* noted) {
  AV_CALL("withinSetNetwork");
  const uint64_t errorsAtStart = errorCount();
  DoiCitations doi;
  const Number C = makeWorkTables(doi);
  markWithinSetCitations();
  collectCitations(doi);
  DBSELECTAREA(3);
  WithinSetCounts counts;
  counts.made = areaInUse();
  const int64_t byKey = RECCOUNT().asInt();

  SET(17, "off");
  SET(19, "temp.txt", false);
  SET(18, "on");
  QOUT(pajekVertices(LTRIM(STR(C))));
  writeVertices();
  DBCLOSEALL();
  QOUT(kPajekArcs);
  LocalScores byKeyScores(C.asInt());
  writeArcs(byKeyScores);
  SET(18, "off");
  SET(19, "");
  finishCopy("lcs.net");
  SET(17, "on");

  LocalScores byKeyOrDoiScores = byKeyScores;
  writeDoiNetwork(doi, byKeyOrDoiScores);
  writeLocalScores(byKeyScores, byKeyOrDoiScores);
  const Text line = countsLine(byKey, doi);
  note("within-set counts", line);
  counts.byKey = byKey;
  counts.byDoi = doi.byDoi();
  counts.byBoth = doi.byBoth();
  // Closed here rather than by the driver, so that the stamps noted are those of the whole files.
  DBCLOSEALL();
  if (noted != nullptr) *noted = noteWithinSetCall(errorsAtStart, line, counts);
  return counts;
}

}  // namespace av
