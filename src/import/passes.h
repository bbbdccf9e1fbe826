// The passes of the record import, in the order ZELM runs them, and the join rule for cut lines.
#pragma once

#include <string_view>

#include "tablestore/text.h"

namespace av {

// The end of a line piece that the conversion cut ("|||"), and the tag of the continuation row that
// holds the next piece (three blanks).
constexpr std::string_view kCutMarker = "|||";
constexpr std::string_view kContinuationTag = "   ";

// Start of the import: reset, introduction, wait prompt, the missing-file retry dialogue.
// False when data.txt is missing and the user declined to retry.
bool startImport();
// data.txt into data2.txt: read as Plain Text bytes (import/export_reader.h: a tab-delimited export
// as its Plain Text lines, repeated records left out and listed in duplicates.txt), then 100-byte
// chunks, CR LF line breaks, long lines cut with "|||".
void convertInput();
// The eight empty import tables, made from structure rows in temp.dbf.
void GENERATE();
// data2.txt into the line table, then one core row per record with its single-line fields.
void loadLines();
void writeRecords();
// Titles, sources, categories, keywords, funding, abstracts; the person tables au, af, em.
void longFieldsAndPersons();
// Addresses cs, reprint addresses rp, author-address links csau, countries.
void addresses();
// The cited-reference table cr.
void citedReferences();
// de, id, wc, the citation key in core, abstract.txt.
void termListsKeysAbstracts();
// wc10, wc10.vec and batch.txt.
void SC09();
// Every pass above after startImport, in order: the whole import of data.txt (in zelm.cpp).
void runImportPasses();

// The join rule for the pieces of a cut line. With the current work area on a row of the line
// table, returns that row's data without trailing blanks; while that text ends with "|||" and the
// next row is a continuation row (fieldn three blanks), drops the marker and appends the next row's
// data without trailing blanks (leading blanks kept). The pointer is left on the last row joined.
Text joinedLine();
// True when text, trailing blanks removed, ends with the cut marker "|||".
bool endsWithCutMarker(std::string_view text);

}  // namespace av
