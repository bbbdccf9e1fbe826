// The within-set network made once more after the SPSS export. The second call reads the tables
// the first one read: core and cr are not written in between, and cr1 differs only in the vrecno
// that the export changed and the driver set back to the record numbers. So every file of the
// second call would come out byte for byte as the first call left it, but for the two that the
// export replaced: cr2.ntx (its own index on cr1) and temp.txt (its own captures).
//
// A full call notes, once its tables are closed, the stamps of the files it read and wrote. The
// repeat trusts them only where no error was raised from the start of that call on (a step given
// up leaves files that a new call might make whole) and every file still has its stamp (nothing
// changed or removed it since); otherwise it makes the network in full.
#pragma once

#include <cstdint>
#include <string>

#include "networks/network_figures.h"

namespace av {

// At the start of every full call: what an earlier call noted no longer counts.
void forgetWithinSetCall();
// At the end of a full call, its tables closed: notes the stamps of its files and the counts line
// it showed with its counts, when errorCount() is still errorsAtStart. REQUIRES: no table of the
// call is open.
void noteWithinSetCall(uint64_t errorsAtStart, std::string countsLine, const WithinSetCounts& counts);
// Whether the noted call's files are as it left them and no error was raised since it began.
bool withinSetCallStillValid();

}  // namespace av
