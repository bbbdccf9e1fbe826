// The network and matrix outputs: mtrx.net, lcs.net with lcsdoi.net and lcs.dbf, and the SPSS export.
#pragma once

#include <cstdint>

namespace av {

// What the SPSS export of this run wrote: written stays false when it was declined or given up.
struct ExportSummary {
  bool written = false;
  int64_t threshold = 0;  // references cited more often than this became columns
  int64_t columns = 0;
  int64_t rows = 0;
};

void twoModeNetwork();
void withinSetNetwork();
// withinSetNetwork once more, after the SPSS export and the driver's renumbering of cr1, with the
// same result: where this run's first call went without an error and its files are as it left
// them, only cr2.ntx (which the export replaced), temp.txt and lcs.net are written again.
void withinSetNetworkAgain();
// Asks whether to continue and for a threshold; true when the user continued (mtrx.txt and mtrx.sps
// written); false, with nothing written, when the user declined or gave the export up because it
// does not fit on the disk.
bool spssExport();
// The last spssExport of this run.
const ExportSummary& lastExport();

}  // namespace av
