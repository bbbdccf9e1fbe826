// How the items of the maps are read from the fields of a record: authors, countries and keywords
// from the lines of the line table, each as a key (what two items are compared by) and a label (what
// the map shows). Pure functions of bytes; case changes only for A-Z and a-z.
#pragma once

#include <string_view>
#include <vector>

#include "tablestore/text.h"

namespace av::maps {

struct ItemText {
  Text key;
  Text label;
};

// One AU line is one author: the line without its surrounding blanks, compared without case.
// Nothing for an empty line and for "[Anonymous]".
bool readAuthor(std::string_view line, ItemText& author);

// The country of one C1 address line: the bracketed author group (up to the first "]") and a
// final "." removed, the text after the last comma; "USA" for a text that ends in USA or is a US
// state code, with or without a ZIP code. Compared without case. Nothing for an empty text.
bool readCountry(std::string_view line, ItemText& country);

// The keywords of a whole DE or ID field (its lines joined with a blank): split on ";", trimmed,
// lower-cased; empty pieces dropped. The key is the label.
void readKeywords(std::string_view field, std::vector<ItemText>& keywords);

// A two-letter code of a US state (or DC), in any case.
bool isUsStateCode(std::string_view code);

}  // namespace av::maps
