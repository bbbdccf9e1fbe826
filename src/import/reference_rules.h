// The byte rules of the cited-reference pass, as pure functions: the DOI part of a reference, the
// cited source (journalcr), the cited first author and year, and the row a reference gives.
#pragma once

#include <string_view>

#include "tablestore/number.h"
#include "tablestore/text.h"

namespace av {

// Field widths of the stored parts of a reference row.
constexpr int64_t kStoredReference = 90;  // cr keeps the first 90 bytes of the reference
constexpr int64_t kStoredDoi = 90;        // doi keeps the first 90 bytes of the DOI part
constexpr int64_t kJournalWidth = 40;     // journalcr

// True when the reference ends with ", DOI": the DOI itself stands on the next line.
bool doiOnNextLine(std::string_view reference);

// A reference split at its first ", DOI": the text before it, and the DOI part from "DOI" to the
// end of the reference (a single blank when the reference has no DOI part).
struct DoiSplit {
  Text reference;
  Text doi;
};
DoiSplit splitDoi(std::string_view reference);

// The cited source of a reference text Author, Year, Source, Volume, Page: the third part, or the
// second one for a reference that starts with its year; a trailing year is cut off and a source
// that is only a number is "PATENT". Empty for a text without comma.
Text journalOf(std::string_view reference);

// journalcr as the 40-wide field holds it, cut after the first blank of its first run of three
// blanks; returned without trailing blanks.
Text storedJournal(std::string_view journal);

// The cited first author (the stored reference up to its first comma) and the cited year (VAL of
// the four bytes two after that comma; 0 when there is no comma or that value is not above 0).
struct AuthorYear {
  Text rau;
  Number rpy;
  bool hasYear;
};
AuthorYear authorAndYear(std::string_view storedReference);

// Everything a reference (its pieces and a DOI on the next line already joined) gives to its row.
// keep is false for a reference whose stored text is blank or begins with a control byte: such a
// row holds no reference and is never kept in cr.
struct ReferenceRow {
  Text cr;
  Text journalcr;
  Text doi;
  Text rau;
  Number rpy;
  bool hasYear;
  bool keep;
};
ReferenceRow referenceRow(std::string_view reference);

}  // namespace av
