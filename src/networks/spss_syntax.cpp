// The texts of the SPSS export.
#include "networks/spss_syntax.h"

#include "networks/pajek.h"
#include "tablestore/number.h"

namespace av {

Text spssDataPath(std::string_view curdir, std::string_view drive) {
  // In a root directory the general form below would put two slashes before mtrx.
  if (curdir.empty()) return Text(drive) + "/mtrx.";
  return Text(drive) + "/" + STRTRAN(curdir, "\\", "/") + "/mtrx.";
}

Text spssQuoted(std::string_view text) { return STRTRAN(text, "'", "''"); }

Text spssDataListLine(std::string_view d, int64_t k) {
  // Each variable is one character wide, so the last variable and the last text column share a
  // number: k = 12 gives "v1 to v12 1-12".
  const Text columns = LTRIM(STR(Number(k)));
  return "Data list file= '" + spssQuoted(Text(d) + "txt") + "'  / v1 to v" + columns + " 1-" + columns + " .";
}

Text spssLabelLine(int64_t column, std::string_view label) {
  return "   v" + LTRIM(STR(Number(column))) + " '" + spssQuoted(withoutCutCharacter(label)) + "' /";
}

Text spssSaveLine(std::string_view d) { return "Save outfile =  '" + spssQuoted(Text(d) + "sav") + "'."; }

namespace {
// The comparison is on text, so the count must come without leading blanks, as both numbers reach
// it through LTRIM.
Text timesText(std::string_view count) { return count == "1" ? Text("once") : Text(count) + " times"; }
}  // namespace

Text spssNoColumnsWarning(std::string_view threshold, int64_t highest) {
  const Text result = "mtrx.txt has no columns and mtrx.sps cannot be run";
  if (highest <= 0) {
    return "data.txt holds no cited references: " + result +
           "; export the records with the content \"Full Record and Cited References\".";
  }
  // A reference is kept when its count exceeds the threshold, so with a highest count of 5 a
  // threshold of 4 still gives a column and 5 gives none.
  const Text most = LTRIM(STR(Number(highest)));
  return "No cited reference occurs more than " + timesText(threshold) + " (the most cited one occurs " +
         timesText(most) + "): " + result + "; choose a threshold below " + most + ".";
}

}  // namespace av
