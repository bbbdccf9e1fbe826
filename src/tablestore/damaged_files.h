// The outputs of the run that a failed write left incomplete: after the user answered Default to a
// write that failed, the file is cut back to what it holds whole (or removed) and named here, so that
// the run's end, its lasting warnings and the report can say which outputs are not whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace av {

struct DamagedFile {
  std::string name;    // as the run names it, e.g. "mtrx.net"
  std::string reason;  // e.g. "Write error (DOS Error 112)"
};

// Notes the file as damaged (once per name; a later reason is kept beside none).
void noteDamaged(std::string_view name, std::string_view reason);
// Whether the file was noted damaged in this run, compared without case.
bool isDamaged(std::string_view name);
// The files noted so far, in the order they were first noted.
std::vector<DamagedFile> damagedFiles();
// Forgets every note: at the start of a run.
void clearDamaged();

// Notes the file as damaged and tells the user, in a lasting warning, "<name> is incomplete: " and
// the details; while errors are quiet (a run on its way out after Quit) it only notes it.
void reportDamaged(std::string_view name, std::string_view reason, std::string_view details);
// "Write error (DOS Error 112)": the reason of a write that failed with that error number.
std::string writeFailureReason(int osCode);
// 8046 as "8,046", for the counts in the details.
std::string groupedCount(uint64_t n);

}  // namespace av
