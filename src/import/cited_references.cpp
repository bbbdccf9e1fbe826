// The cited-reference pass: one cr row per reference of a record's CR field, with its DOI part, its
// cited source, first author and year, the citing record's identifier and number.
//
// The closing steps (count, the three-blank cut of journalcr, rau and rpy, dropping rows without a
// reference) depend only on the row's own stored values, so they are computed before the row is
// appended: cr is written once, in input order, and never read back or packed, which keeps the pass
// to one pass over millions of references.
#include "import/passes.h"
#include "import/reference_rules.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

namespace {

constexpr std::string_view kDoiMark = ", DOI";

}  // namespace

bool doiOnNextLine(std::string_view reference) {
  const int64_t at = RAT(kDoiMark, reference);
  return at > 0 && at + LEN(kDoiMark) - 1 == LEN(reference);
}

DoiSplit splitDoi(std::string_view reference) {
  const int64_t at = AT(kDoiMark, reference);
  if (at == 0) return {Text(reference), " "};
  return {SUBSTR(reference, 1, at - 1), SUBSTR(reference, at + 2)};
}

Text journalOf(std::string_view reference) {
  Text c = " ";
  if (AT(",", reference) > 0) {
    c = SUBSTR(reference, AT(",", reference) + 2);
    // A reference that starts with its year has no author: its source is the second part.
    Text anonymous;
    if (looseEqual(reference, "19") || looseEqual(reference, "20"))
      anonymous = AT(",", c) > 0 ? SUBSTR(c, 1, AT(",", c) - 1) : c;
    if (AT(",", c) > 0) {
      c = SUBSTR(c, AT(",", c) + 2);
      if (AT(",", c) > 0) c = SUBSTR(c, 1, AT(",", c) - 1);
    } else {
      c = " ";
    }
    if (looseGreater(anonymous, " ")) c = anonymous;
  }
  c = TRIM(c);
  // A source ending in a number (a year) loses it; one that is only a number is a patent.
  if (VAL(SUBSTR(c, -4)) > Number(0)) c = VAL(c) > Number(0) ? Text("PATENT") : TRIM(SUBSTR(c, 1, LEN(c) - 4));
  return c;
}

Text storedJournal(std::string_view journal) {
  Text field = SUBSTR(journal, 1, kJournalWidth);
  field.resize(kJournalWidth, ' ');
  const int64_t run = AT("   ", field);
  if (run > 0) field = SUBSTR(field, 1, run);
  return TRIM(field);
}

AuthorYear authorAndYear(std::string_view storedReference) {
  AuthorYear out{Text(), Number(0), false};
  const int64_t comma = AT(",", storedReference);
  if (comma == 0) return out;
  out.rau = SUBSTR(storedReference, 1, comma - 1);
  const Number year = VAL(SUBSTR(storedReference, comma + 2, 4));
  if (year > Number(0)) {
    out.rpy = year;
    out.hasYear = true;
  }
  return out;
}

ReferenceRow referenceRow(std::string_view reference) {
  const DoiSplit split = splitDoi(reference);
  ReferenceRow row;
  row.cr = SUBSTR(split.reference, 1, kStoredReference);
  row.journalcr = storedJournal(journalOf(split.reference));
  row.doi = SUBSTR(split.doi, 1, kStoredDoi);
  const AuthorYear ay = authorAndYear(row.cr);
  row.rau = ay.rau;
  row.rpy = ay.rpy;
  row.hasYear = ay.hasYear;
  row.keep = !looseLess(TRIM(row.cr), " ");
  return row;
}

namespace {

// Field positions of the two tables the main pass touches.
struct Fields {
  int data, fieldn;
  int nr, cr, rau, rpy, journalcr, doi, count, nnr;
};

// The reference under the line pointer of area 1, with the pieces of a cut line joined and a DOI
// that stands on the next (continuation) line taken in. The pointer ends on the last line read.
Text readReference(const Fields& f) {
  Text t = joinedLine();
  if (AT(kCutMarker, t) > 0) t = STRTRAN(t, kCutMarker, "");
  if (doiOnNextLine(t)) {
    DBSKIP(1);
    if (!DBEOF() && FIELDTEXT(f.fieldn) == kContinuationTag) {
      t += " " + LTRIM(TRIM(FIELDVIEW(f.data)));
    } else {
      DBSKIP(-1);  // a tagged line is never part of the reference
    }
  }
  return t;
}

void appendReference(const Fields& f, std::string_view id, const Number& nnr) {
  const ReferenceRow row = referenceRow(readReference(f));
  if (!row.keep) return;
  DBSELECTAREA(6);
  DBAPPEND();
  FIELDPUT(f.cr, row.cr);
  FIELDPUT(f.journalcr, row.journalcr);
  FIELDPUT(f.nr, id);
  FIELDPUT(f.doi, row.doi);
  FIELDPUT(f.count, Number(1));
  FIELDPUT(f.nnr, nnr);
  FIELDPUT(f.rau, row.rau);
  if (row.hasYear) FIELDPUT(f.rpy, row.rpy);
  DBSELECTAREA(1);
}

// The citing record's number: VAL of its identifier without the leading "n".
Number recordNumber(std::string_view id) { return VAL(TRIM(SUBSTR(id, 2))); }

}  // namespace

void citedReferences() {
  AV_CALL("CITEDREFERENCES");
  resetSession();
  CLS();
  SET(8, "on");

  Fields f{};
  DBSELECTAREA(1);
  DBUSEAREA("data");
  f.data = FIELDPOS("data");
  f.fieldn = FIELDPOS("fieldn");
  const int64_t lines = RECCOUNT().asInt();
  DBSELECTAREA(2);
  DBUSEAREA("core");
  const int corePos = FIELDPOS("nr");
  DBSELECTAREA(6);
  DBUSEAREA("cr");
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  f.nr = FIELDPOS("nr");
  f.cr = FIELDPOS("cr");
  f.rau = FIELDPOS("rau");
  f.rpy = FIELDPOS("rpy");
  f.journalcr = FIELDPOS("journalcr");
  f.doi = FIELDPOS("doi");
  f.count = FIELDPOS("count");
  f.nnr = FIELDPOS("nnr");

  DBSELECTAREA(1);
  DBLOCATE([&f] { return FIELDTEXT(f.fieldn) == "PT "; });
  DBSELECTAREA(2);
  Text id = FIELDTEXT(corePos);
  Number nnr = recordNumber(id);
  DBSELECTAREA(1);
  DBSKIP(1);

  int64_t turns = 0;
  while (!DBEOF()) {
    if ((++turns & 1023) == 0) {
      checkInterrupt();
      showProgress("Cited references", RECNO().asInt(), lines);
    }
    const Text tag = FIELDTEXT(f.fieldn);
    if (tag == "PT ") {
      DBSELECTAREA(2);
      DBSKIP(1);
      id = FIELDTEXT(corePos);
      nnr = recordNumber(id);
      DBSELECTAREA(1);
    } else if (tag == "CR ") {
      // One reference per line of the field; the line that ends the run is examined again below.
      appendReference(f, id, nnr);
      DBSKIP(1);
      while (FIELDTEXT(f.fieldn) == kContinuationTag && !DBEOF()) {
        ++turns;  // for the progress line
        checkInterrupt();
        appendReference(f, id, nnr);
        DBSKIP(1);
      }
      DBSKIP(-1);
    }
    if (DBEOF()) break;
    DBSKIP(1);
  }
  DBCLOSEALL();
}

}  // namespace av
