// The texts of the SPSS export.
#include "networks/spss_syntax.h"

#include <string>

#include "networks/pajek.h"
#include "tablestore/number.h"

namespace av {

// Builds the export's strings from plain values and touches no table or file. The path from
// spssDataPath ends in a bare dot, so the data list line adds "txt" and the save line "sav" to one
// stem. Callers pass paths and labels unquoted, since the line builders double the apostrophes
// themselves.
Text spssDataPath(std::string_view curdir, std::string_view drive) {
  if (curdir.empty()) return Text(drive) + "/mtrx.";
  return Text(drive) + "/" + STRTRAN(curdir, "\\", "/") + "/mtrx.";
}

Text spssQuoted(std::string_view text) { return STRTRAN(text, "'", "''"); }

Text spssDataListLine(std::string_view d, int64_t k) {
  const Text columns = LTRIM(STR(Number(k)));
  return "Data list file= '" + spssQuoted(Text(d) + "txt") + "'  / v1 to v" + columns + " 1-" + columns + " .";
}

// The cut character is dropped before apostrophes are doubled, so the test sees the label's own
// last bytes.
Text spssLabelLine(int64_t column, std::string_view label) {
  return "   v" + LTRIM(STR(Number(column))) + " '" + spssQuoted(withoutCutCharacter(label)) + "' /";
}

Text spssSaveLine(std::string_view d) { return "Save outfile =  '" + spssQuoted(Text(d) + "sav") + "'."; }

namespace {
// Compared as text, so the count must come without padding: " 1" would read " 1 times".
Text timesText(std::string_view count) { return count == "1" ? Text("once") : Text(count) + " times"; }
}  // namespace

Text spssNoColumnsWarning(std::string_view threshold, int64_t highest) {
  const Text result = "mtrx.txt has no columns and mtrx.sps cannot be run";
  if (highest <= 0) {
    return "data.txt holds no cited references: " + result +
           "; export the records with the content \"Full Record and Cited References\".";
  }
  const Text most = LTRIM(STR(Number(highest)));
  // A reference is kept only above the threshold: with a highest count of 3, a threshold of 2
  // still keeps one.
  return "No cited reference occurs more than " + timesText(threshold) + " (the most cited one occurs " +
         timesText(most) + "): " + result + "; choose a threshold below " + most + ".";
}

namespace {

// 21360 as "21,360".
Text groupedNumber(int64_t n) {
  const Text digits = std::to_string(n < 0 ? -n : n);
  Text out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: in 21360 at i = 2, with 3 left.
    // Without i > 0, 360 would become ",360".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

Text spssCutWarning(int64_t rows, int64_t total) {
  return "The export ended early: the matrix is cut, " + Text(kMatrixWork) + " holds its first " +
         groupedNumber(rows) + " of " + groupedNumber(total) +
         " rows; no mtrx.txt or mtrx.sps was written. Run arcvane again to export the whole matrix.";
}

Text spssMissingWarning(std::string_view why) {
  return "The matrix was not written: " + Text(why) +
         ". This run leaves no mtrx.txt and no mtrx.sps; make room on the disk (or the folder writable) "
         "and run arcvane again to export.";
}

}  // namespace av
