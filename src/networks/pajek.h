// The line shapes of the Pajek network files mtrx.net, lcs.net and lcsdoi.net. Each function returns one line
// without its line break; the phases write the lines with line output into the capture file.
//
//   vertices line   "*Vertices " n                     (lcs.net, lcsdoi.net)
//                   "*Vertices " n "   " firstMode     (mtrx.net, two-mode)
//   vertex line     number "   " '"' label '"'
//   arcs line       "*Arcs"
//   arc line        "   " source " " target "   1"
//
// Two-mode arc: source 7 (the record number from nr) + target 10 (vertex number, right-aligned),
// so 3 + 7 + 1 + 10 + 3 + 1 = 25 bytes. Within-set arc: 7 + 7 gives 22 bytes, "xxxx" gives 19.
#pragma once

#include <string_view>

#include "tablestore/text.h"

namespace av {

Text pajekVertices(std::string_view count);
Text pajekVertices(std::string_view count, std::string_view firstMode);

// A double quote inside the label becomes an apostrophe, so that readers can find the label's end,
// and a character cut by a field width is dropped (withoutCutCharacter); every other byte stays.
Text pajekVertex(std::string_view number, std::string_view label);

// Tables hold texts cut to a byte width, which can split a UTF-8 character. When text is valid
// UTF-8 up to an unfinished multi-byte sequence at its very end, that sequence is dropped, so that
// readers that decode UTF-8 accept the label; any other text is returned unchanged.
Text withoutCutCharacter(std::string_view text);

inline constexpr std::string_view kPajekArcs = "*Arcs";

// The source and target fields are written as given; their widths are the caller's.
Text pajekArc(std::string_view source, std::string_view target);

// The record number that an identifier carries: nr without its leading "n", i.e. SUBSTR(nr, 2),
// which is 7 bytes for the 8-byte field.
Text recordNumberField(std::string_view nr);

// Line output of one vertex line per row of the record table in work area 1, in record order (its
// indexes closed): the row number and the row's citation key `cr` without trailing blanks.
void writeRecordVertices();

}  // namespace av
