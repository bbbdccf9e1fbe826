// The byte rules of SC09: the lines of the batch list.
#pragma once

#include <string_view>

#include "tablestore/text.h"

namespace av {

// The batch line of a record: source|year|volume|page|first author|nr| with the source (so, or j9
// when so holds "&") and the author (commas and trailing blanks removed) in lower case.
// author is the au value of the record's first person row, empty when it has none.
Text batchLine(std::string_view so, std::string_view j9, std::string_view py, std::string_view vl, std::string_view bp,
               std::string_view author, std::string_view nr);

}  // namespace av
