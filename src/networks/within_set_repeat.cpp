#include "networks/within_set_repeat.h"

#include <utility>
#include <vector>

#include "networks/networks.h"
#include "run/console.h"
#include "run/finish_copy.h"
#include "run/trace.h"
#include "tablestore/error.h"
#include "tablestore/file_errors.h"
#include "tablestore/files.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

namespace {

// What the call reads (core's memo texts are copied into core_lcs.dbt) and what it leaves, but for
// cr2.ntx and temp.txt. cr1 is left out: the export writes it, in vrecno only.
constexpr const char* kCallFiles[] = {
    "core.dbf",    "core.dbt",   "cr.dbf",  "core_lcs.dbf", "core_lcs.dbt", "cr1_lcs.dbf", "cr_lcs.dbf", "cr_lcs2.dbf",
    "cr3.ntx",     "nr1.ntx",    "cr1.ntx", "lcs.net",      "lcsdoi.net",   "lcs.dbf",
};
constexpr size_t kFileCount = sizeof kCallFiles / sizeof kCallFiles[0];

std::vector<WithinSetCall::FileState> fileStates() {
  std::vector<WithinSetCall::FileState> states(kFileCount);
  for (size_t i = 0; i < kFileCount; ++i) states[i].present = stampOfFile(kCallFiles[i], &states[i].stamp);
  return states;
}

KeyBlock fieldKey(int pos) {
  return [pos] { return FIELDTEXT(pos); };
}

// temp.txt as the first call's capture left it: the leading CR LF of its first line, the lines of
// lcs.net, and the end-of-file mark that closing the capture adds.
void captureNetworkAgain() {
  AV_CALL("captureNetworkAgain");
  SET(19, "temp.txt", false);
  SET(18, "on");
  QQOUT("\r\n");
  const int in = openForReading("lcs.net");
  if (in >= 0) {
    Text buffer(size_t{1} << 16, ' ');
    int64_t n = 0;
    while ((n = FREAD(in, buffer, static_cast<int64_t>(buffer.size()))) > 0) {
      checkInterrupt();
      QQOUT(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    FCLOSE(in);
  }
  SET(18, "off");
  SET(19, "");
}

}  // namespace

bool WithinSetCall::FileState::operator==(const FileState& o) const {
  return present == o.present &&
         (!present || (stamp.sameFile(o.stamp) && stamp.sameTime(o.stamp) && stamp.size == o.stamp.size));
}

WithinSetCall noteWithinSetCall(uint64_t errorsAtStart, std::string countsLine, const WithinSetCounts& counts) {
  WithinSetCall call;
  if (errorCount() != errorsAtStart) return call;
  call.files = fileStates();
  if (errorCount() != errorsAtStart) return WithinSetCall();
  call.noted = true;
  call.errors = errorsAtStart;
  call.countsLine = std::move(countsLine);
  call.counts = counts;
  return call;
}

bool withinSetCallStillValid(const WithinSetCall& call) {
  return call.noted && errorCount() == call.errors && fileStates() == call.files;
}

// The work tables, their indexes but cr2.ntx, lcsdoi.net and lcs.dbf stay as the first call left
// them; cr2.ntx is built again over cr1_lcs, and lcs.net is written once more through temp.txt.
WithinSetCounts withinSetNetworkAgain(const WithinSetCall& first) {
  if (!withinSetCallStillValid(first)) return withinSetNetwork();
  AV_CALL("withinSetNetwork");
  DBSELECTAREA(2);
  DBUSEAREA("cr1_lcs");
  DBCREATEINDEX("cr2", "cr", fieldKey(FIELDPOS("cr")));
  DBCLOSEALL();
  SET(17, "off");
  captureNetworkAgain();
  finishCopy("lcs.net");
  SET(17, "on");
  note("within-set counts", first.countsLine);
  return first.counts;
}

}  // namespace av
