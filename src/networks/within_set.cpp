// The within-set citation network lcs.net: record A has an arc to record B when one of A's cited
// references, lower-cased, is exactly B's lower-cased citation key. The lower-cased copies
// core_lcs, cr1_lcs, cr_lcs and cr_lcs2 are rebuilt by every call and left on disk.
#include "networks/networks.h"
#include "networks/pajek.h"
#include "run/console.h"
#include "run/finish_copy.h"
#include "run/trace.h"
#include "tablestore/store.h"

#include <unordered_set>

namespace av {
namespace {

KeyBlock fieldKey(int pos) {
  return [pos] { return FIELDTEXT(pos); };
}

// Copies the table open in the current area to copyName, lower-casing the cr of every row of the
// copy as it is written, and opens the copy there.
void openLowerCasedCopy(std::string_view copyName) {
  const int crPos = FIELDPOS("cr");
  DBCOPY(copyName, nullptr, [crPos] {
    pollInterrupt();
    const Text text = FIELDTEXT(crPos);
    const Text lower = LOWER(text);
    if (lower != text) FIELDPUT(crPos, lower);
  });
  DBUSEAREA(copyName);
}

// Area 1 core_lcs, area 2 cr1_lcs, area 3 cr_lcs under cr3.ntx; returns the core count C.
Number makeWorkTables() {
  AV_CALL("makeWorkTables");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  openLowerCasedCopy("core_lcs");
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

// cr_lcs2: the marked rows in index order; then no row of either table stays marked.
void collectCitations() {
  AV_CALL("collectCitations");
  DBSELECTAREA(3);
  DBGOTOP();
  DBCOPY("cr_lcs2", [] { return DELETED(); });
  DBEVAL([] { DBRECALL(); }, [] { return DELETED(); });
  DBUSEAREA("cr_lcs2");
  DBEVAL([] { DBRECALL(); }, [] { return DELETED(); });
}

void writeVertices() {
  AV_CALL("writeVertices");
  writeRecordVertices();
  DBGOTOP();
  DBCREATEINDEX("nr1", "nr", fieldKey(FIELDPOS("nr")));
}

// One arc per cr_lcs2 row, to the first record in key order whose key begins with the text.
void writeArcs() {
  AV_CALL("writeArcs");
  DBSELECTAREA(1);
  DBUSEAREA("core_lcs");
  const int keyPos = FIELDPOS("cr");
  const int citedPos = FIELDPOS("nr");
  DBCREATEINDEX("cr1", "cr", fieldKey(keyPos));
  DBSELECTAREA(2);
  DBUSEAREA("cr1_lcs");
  DBCREATEINDEX("cr2", "cr", fieldKey(FIELDPOS("cr")));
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
    const Text col = DBSEEK(key) ? recordNumberField(FIELDVIEW(citedPos)) : Text("xxxx");
    QOUT(pajekArc(row, col));
    DBSELECTAREA(3);
    DBSKIP();
  }
}

}  // namespace

void withinSetNetwork() {
  AV_CALL("withinSetNetwork");
  const Number C = makeWorkTables();
  markWithinSetCitations();
  collectCitations();

  SET(17, "off");
  SET(19, "temp.txt", false);
  SET(18, "on");
  QOUT(pajekVertices(LTRIM(STR(C))));
  writeVertices();
  DBCLOSEALL();
  QOUT(kPajekArcs);
  writeArcs();
  SET(18, "off");
  SET(19, "");
  finishCopy("lcs.net");
  SET(17, "on");
}

}  // namespace av
