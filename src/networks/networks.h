// The network and matrix outputs: mtrx.net, lcs.net with lcsdoi.net and lcs.dbf, and the SPSS export.
#pragma once

#include "networks/network_figures.h"
#include "networks/within_set_repeat.h"

namespace av {

// What spssExport did: continued is true when the user continued, and the export then wrote
// mtrx.txt and mtrx.sps (or gave them up with a warning after a failed write); false, with nothing
// written, when the user declined or gave the export up because it does not fit on the disk.
// figures describe the matrix when it was written whole.
struct ExportOutcome {
  bool continued = false;
  ExportFigures figures;
};

void twoModeNetwork();
// Writes lcs.net, lcsdoi.net and lcs.dbf; returns the citations it counted.
WithinSetCounts withinSetNetwork(WithinSetCall* noted = nullptr);
// withinSetNetwork once more, after the SPSS export and the driver's renumbering of cr1, with the
// same result: where this run's first call went without an error and its files are as it left
// them, only cr2.ntx (which the export replaced), temp.txt and lcs.net are written again.
WithinSetCounts withinSetNetworkAgain(const WithinSetCall& first);
// Asks whether to continue and for a threshold, then writes the export.
ExportOutcome spssExport();

}  // namespace av
