// The two-mode citation network mtrx.net: records are vertices 1 to C, the distinct reference
// texts vertices C + 1 to C + R, and every row of cr an arc from its record to its reference.
// On the way it builds cr1, the distinct references with their vertex number and citation count.
#include "networks/networks.h"
#include "networks/pajek.h"
#include "run/console.h"
#include "run/finish_copy.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

#include <vector>

namespace av {
namespace {

KeyBlock fieldKey(int pos) {
  return [pos] { return FIELDTEXT(pos); };
}

// Area 1: core with nr.ntx; returns the core count C.
Number openRecords() {
  AV_CALL("openRecords");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  DBCREATEINDEX("nr", "nr", fieldKey(FIELDPOS("nr")));
  return RECCOUNT();
}

struct FieldCopy {
  int pos;
  bool numeric;
  bool memo;
};

// Area 2: cr1 created from the structure of cr plus vrecno N 8 and freq N 5, left open. The two
// structure rows get name, type and length only: their decimals stay blank and read as 0.
// Returns how the fields of cr are carried over, read from the same structure rows.
std::vector<FieldCopy> createDistinctTable() {
  AV_CALL("createDistinctTable");
  DBSELECTAREA(2);
  DBUSEAREA("cr");
  DBCOPYXSTRUCT("temp");
  DBUSEAREA("temp");
  std::vector<FieldCopy> fields;
  const int typePos = FIELDPOS("FIELD_TYPE");
  DBGOTOP();
  while (!DBEOF()) {
    const Text type = UPPER(SUBSTR(FIELDTEXT(typePos), 1, 1));
    const int pos = static_cast<int>(fields.size()) + 1;
    fields.push_back({pos, type == "N", type == "M"});
    DBSKIP();
  }
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "vrecno");
  FIELDPUT("FIELD_TYPE", "n");
  FIELDPUT("FIELD_LEN", Number(8));
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "freq");
  FIELDPUT("FIELD_TYPE", "n");
  FIELDPUT("FIELD_LEN", Number(5));
  DBCREATE("cr1", "temp");
  return fields;
}

// The distinct reference texts, ascending: cr.txt written through the unique index, and one cr1
// row per index entry copied field by field from that cr row, so that a text holding a double
// quote stays whole (the delimited read-back would cut it at the quote). Numbers are carried by
// value, as the read-back gives them. vrecno receives the row's record number as it is appended.
// The copy rides on the export's walk, so the rows of cr are read once in index order.
void copyDistinctReferences(const std::vector<FieldCopy>& fields) {
  AV_CALL("copyDistinctReferences");
  DBSELECTAREA(3);
  DBUSEAREA("cr");
  SET(10, "on");
  DBCREATEINDEX("cr", "cr", fieldKey(FIELDPOS("cr")));
  DBSELECTAREA(2);
  const int vrecnoPos = FIELDPOS("vrecno");
  DBSELECTAREA(3);
  std::vector<Text> texts(fields.size());
  std::vector<Number> numbers(fields.size());
  DBDELIM(Exchange::Export, "cr.txt", [&] {
    checkInterrupt();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].numeric) {
        numbers[i] = FIELDNUM(fields[i].pos);
      } else if (!fields[i].memo) {
        texts[i] = FIELDTEXT(fields[i].pos);
      }
    }
    DBSELECTAREA(2);
    DBAPPEND();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].numeric) {
        FIELDPUT(fields[i].pos, numbers[i]);
      } else if (!fields[i].memo) {
        FIELDPUT(fields[i].pos, texts[i]);
      }
    }
    FIELDPUT(vrecnoPos, RECNO());
    DBSELECTAREA(3);
  });
  SET(10, "off");
}

// freq of every cr1 row: one pass over cr in text order, one seek in cr1 per distinct text. The
// texts are read from the index (its key is the whole field), so the pass reads no cr row.
void countCitations() {
  AV_CALL("countCitations");
  DBSELECTAREA(2);
  const int freqPos = FIELDPOS("freq");
  DBSELECTAREA(3);
  const int crPos = FIELDPOS("cr");
  const int64_t total = RECCOUNT().asInt();
  DBCREATEINDEX("cr3", "cr", fieldKey(crPos));
  int64_t done = 0;
  while (!DBEOF()) {
    const Text key = ORDKEYVAL();
    int64_t n = 0;
    while (!DBEOF() && exactEqual(ORDKEYVAL(), key)) {
      checkInterrupt();
      DBSKIP();
      ++n;
    }
    DBSELECTAREA(2);
    if (DBSEEK(key)) FIELDPUT(freqPos, Number(n));
    DBSELECTAREA(3);
    done += n;
    if ((done & ~int64_t{4095}) != ((done - n) & ~int64_t{4095})) {
      showProgress("Two-mode network: citation counts", done, total);
    }
  }
}

void writeReferenceVertices(const Number& C) {
  AV_CALL("writeReferenceVertices");
  DBSELECTAREA(2);
  ORDLISTCLEAR();
  const int vrecnoPos = FIELDPOS("vrecno");
  const int crPos = FIELDPOS("cr");
  const int64_t total = RECCOUNT().asInt();
  int64_t done = 0;
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    QOUT(pajekVertex(LTRIM(STR(FIELDNUM(vrecnoPos) + C)), TRIM(FIELDVIEW(crPos))));
    if ((++done & 4095) == 0) showProgress("Two-mode network: vertices", done, total);
    DBSKIP();
  }
}

// One arc per cr row in record order, to the vertex of its own text in cr1. A cr1 row's vrecno is
// its record number (set as it was appended), so the seek's record number gives the vertex without
// reading the row; a text not found gives vrecno blank, 0, as the phantom record reads.
// cr2.ntx was made over cr1's texts before the citation counts, which change only freq: built again
// it would be the same bytes, so where it was made it is opened as it is.
void writeArcs(const Number& C, bool cr2Made) {
  AV_CALL("writeArcs");
  DBSELECTAREA(2);
  DBUSEAREA("cr1");
  constexpr int kVrecnoWidth = 8;
  if (cr2Made) {
    ORDLISTADD("cr2");
  } else {
    DBCREATEINDEX("cr2", "cr", fieldKey(FIELDPOS("cr")));
  }
  DBSELECTAREA(3);
  DBUSEAREA("cr");
  const int nrPos = FIELDPOS("nr");
  const int crPos = FIELDPOS("cr");
  const int64_t total = RECCOUNT().asInt();
  int64_t done = 0;
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    const Text row = recordNumberField(FIELDVIEW(nrPos));
    const std::string_view reference = FIELDVIEW(crPos);  // area 3 stays on its row while area 2 seeks
    DBSELECTAREA(2);
    const int64_t vrecno = DBSEEK(reference) ? RECNO().asInt() : 0;
    const Text col = STR(Number::integer(vrecno, kVrecnoWidth) + C);
    QOUT(pajekArc(row, col));
    DBSELECTAREA(3);
    if ((++done & 4095) == 0) showProgress("Two-mode network: arcs", done, total);
    DBSKIP();
  }
}

}  // namespace

void twoModeNetwork() {
  AV_CALL("twoModeNetwork");
  const Number C = openRecords();
  const std::vector<FieldCopy> fields = createDistinctTable();
  copyDistinctReferences(fields);
  DBSELECTAREA(2);
  const Number R = RECCOUNT();
  DBCREATEINDEX("cr2", "cr", fieldKey(FIELDPOS("cr")));
  const bool cr2Made = !ORDKEYVAL().empty();  // at cr1's first row when made; not where it failed
  countCitations();

  SET(17, "off");
  SET(19, "temp.txt", false);
  SET(18, "on");
  QOUT(pajekVertices(LTRIM(STR(C + R)), LTRIM(STR(C))));
  writeRecordVertices();
  writeReferenceVertices(C);
  DBCLOSEALL();
  QOUT(kPajekArcs);
  writeArcs(C, cr2Made);
  SET(18, "off");
  SET(19, "");
  finishCopy("mtrx.net");
  SET(17, "on");
}

}  // namespace av
