// What the network phases of a run hand on to the later steps: plain figures, counted while the
// files were written, so that nothing reads the files again for them.
#pragma once

#include <cstdint>

namespace av {

// The within-set citations that withinSetNetwork counted. made stays false when the phase did not
// run or could not make cr_lcs2 (a failure given up with Default).
struct WithinSetCounts {
  bool made = false;
  int64_t byKey = 0;   // rows of cr_lcs2: the arcs of lcs.net
  int64_t byDoi = 0;   // references whose DOI is a record's DOI
  int64_t byBoth = 0;  // of those, matched by the key too
};

// The SPSS export of this run, when one was written whole; written stays false when it was
// declined, given up or left without its syntax.
struct ExportFigures {
  bool written = false;
  int64_t threshold = 0;  // references cited more often than this became columns
  int64_t columns = 0;
  int64_t rows = 0;
  int64_t bytes = 0;  // of mtrx.txt
};

}  // namespace av
