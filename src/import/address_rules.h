// The byte rules of the address pass, as pure functions: how an address line splits into its
// author list and its address text, the names of an author list, the fallback key of a name, the
// parts of a reprint address and the country of an address.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tablestore/text.h"

namespace av {

// A C1 line (pieces already joined, markers removed) split at its first "]". The bracket text is
// everything before the "]" (the opening bracket included; empty without "]"); the address is the
// rest without leading and trailing blanks (the whole line without "]").
struct BracketedAddress {
  Text bracket;
  Text address;
};
BracketedAddress splitBracketedAddress(std::string_view line);

// The names of a bracket text, in order: the opening bracket dropped, the rest split at ";", each
// name without its leading blanks (trailing blanks kept).
std::vector<Text> bracketNames(std::string_view bracket);

// The key of the upper-case fallback lookup: the name without trailing blanks, in upper case, cut
// after the two characters that follow its first ", " (SMITH, JO for Smith, John); a name without
// ", " gives its first three characters.
Text fallbackKey(std::string_view name);

// One reprint part that is stored, with the number it had in the RP text.
struct ReprintPart {
  Text text;
  int number;
};
// The stored parts of a joined RP text (markers removed): split at ";" with the one character after
// each ";" dropped, each part cut before its first "."; a part that is empty or begins with a blank
// or a control byte uses up its number but is not stored.
std::vector<ReprintPart> reprintParts(std::string_view text);

// The country of an address row and its address text after the country rules.
struct CountryResult {
  Text country;  // as the 80-wide field holds it, blanks removed at the end
  Text address;  // the address text, its final full stop removed
  bool addressChanged;
};
// reprint: the row belongs to rp, where only a part holding "(reprint" keeps a country.
CountryResult applyCountryRules(std::string_view address, bool reprint);

}  // namespace av
