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
#include <vector>

#include "networks/network_figures.h"
#include "tablestore/files.h"

namespace av {

// What a full call leaves for the repeat, handed on by the caller: the stamps of the files it read
// and wrote, the error count all through it, and the counts it showed.
struct WithinSetCall {
  struct FileState {
    bool present = false;
    sys::FileStamp stamp;
    bool operator==(const FileState& o) const;
  };
  bool noted = false;  // false: the call met an error, and nothing of it is trusted
  uint64_t errors = 0;
  std::vector<FileState> files;
  std::string countsLine;
  WithinSetCounts counts;
};

// At the end of a full call, its tables closed: the stamps of its files and the counts line it
// showed with its counts, noted where errorCount() is still errorsAtStart. REQUIRES: no table of the
// call is open.
WithinSetCall noteWithinSetCall(uint64_t errorsAtStart, std::string countsLine, const WithinSetCounts& counts);
// Whether the call's files are as it left them and no error was raised since it began.
bool withinSetCallStillValid(const WithinSetCall& call);

}  // namespace av
