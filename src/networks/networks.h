// The network and matrix outputs: mtrx.net, lcs.net with lcsdoi.net and lcs.dbf, and the SPSS export.
#pragma once

namespace av {

void twoModeNetwork();
void withinSetNetwork();
// Asks whether to continue and for a threshold; true when the user continued (mtrx.txt and mtrx.sps
// written); false, with nothing written, when the user declined or gave the export up because it
// does not fit on the disk.
bool spssExport();

}  // namespace av
