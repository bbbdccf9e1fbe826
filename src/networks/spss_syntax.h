// The texts of the SPSS export: the data path and the syntax lines of mtrx.sps. Pure functions,
// so that the bytes can be checked without tables or a console.
//
// mtrx.sps, lines in this order:
//   Data list file= '<d>txt'  / v1 to v<k> 1-<k> .
//   Variable labels
//      v<j> '<reference text>' /          one per kept reference
//   .
//   Save outfile =  '<d>sav'.
// The Save line comes after the labels so that the saved file carries them.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/finished_steps.h"
#include "tablestore/text.h"

namespace av {

// d of the syntax lines from CURDIR(): the drive ("C:" on Windows, nothing elsewhere), "/", the
// path with "\" as "/", then "/mtrx."; the drive and "/mtrx." in a root directory (CURDIR() empty).
// The file then runs from any folder.
Text spssDataPath(std::string_view curdir, std::string_view drive = {});

// An apostrophe doubled, the quoting rule inside an SPSS string in apostrophes.
Text spssQuoted(std::string_view text);

Text spssDataListLine(std::string_view d, int64_t k);
// A character cut at the end of the label is dropped, as in the Pajek labels.
Text spssLabelLine(int64_t column, std::string_view label);
Text spssSaveLine(std::string_view d);

// The warning for an export without columns, with its cause: no cited references at all (highest,
// the largest citation count, is 0), or none cited more often than the threshold (the number as
// the user typed it).
Text spssNoColumnsWarning(std::string_view threshold, int64_t highest);

// The warning for an export that ended early (the interrupt key, Quit) with `rows` of `total`
// rows of the matrix written, cut in kMatrixWork.
Text spssCutWarning(int64_t rows, int64_t total);
// The warning for a matrix that was not written at all; why: "mtrx.txt could not be created
// (DOS Error 5)".
Text spssMissingWarning(std::string_view why);

}  // namespace av
