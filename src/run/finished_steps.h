// steps.txt: the record of the steps that runs in this folder finished, so that a later run tells
// tables and a matrix that are whole from those that a run cut short (Ctrl+C, Quit, a failed write,
// a crash or a kill). A step's line is written only after the step's files are complete and closed;
// a step that begins first replaces its line by one that says "started", so that a run that never
// gets to the end leaves that line behind. The file is replaced as a whole (written under
// "steps.txt.tmp" and renamed), and every call here is quiet: a record that cannot be written or
// read is simply missing, and a missing record makes a later run fall back to the files' dates.
//
// One line per step, CR LF after each, words separated by one blank:
//   import finished size=1234567 hash=0123456789abcdef
//   export cut threshold=1 columns=4592 rows=2923 of=10412
// The import's states: started, finished, damaged (files=core.dbf,cr1.dbf: cut by a failed write);
// the export's: started, finished, cut (ended early: its first rows in mtrx.txt.tmp), missing (a
// failed write: no matrix).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace av {

inline constexpr const char* kStepsFile = "steps.txt";
// The matrix is written under this name and renamed to mtrx.txt when it is whole, so that no
// mtrx.txt is ever a cut or unwritten one; an export that ended early leaves its rows cut here.
inline constexpr const char* kMatrixWork = "mtrx.txt.tmp";
// The same for the syntax: mtrx.sps appears whole or not at all.
inline constexpr const char* kSyntaxWork = "mtrx.sps.tmp";

// The size of a file and a 64-bit hash of all its bytes; size -1 when it cannot be read.
struct Fingerprint {
  int64_t size = -1;
  uint64_t hash = 0;
  bool operator==(const Fingerprint& o) const { return size == o.size && hash == o.hash; }
  bool operator!=(const Fingerprint& o) const { return !(*this == o); }
};
Fingerprint fingerprintOf(const std::string& path);
// The hash of the fingerprint over bytes in memory (a 64-bit hash over 32-byte stripes).
uint64_t hashBytes(const void* data, size_t n, uint64_t seed = 0);
std::string hexDigits(uint64_t value);  // 16 lower-case hex digits

struct StepLine {
  std::string step;   // "import", "export"
  std::string state;  // "started", "finished", ...
  std::vector<std::pair<std::string, std::string>> values;
  // The value of a key; empty when the line has none.
  std::string value(std::string_view key) const;
  int64_t number(std::string_view key) const;  // -1 when missing or not a number
};

struct FinishedSteps {
  bool present = false;  // a record exists in the folder
  std::optional<StepLine> import;
  std::optional<StepLine> matrix;  // the export's line
};

// The record's text and its reading: parse(format(x)) gives x back; unknown lines are left out.
std::string formatSteps(const FinishedSteps& steps);
FinishedSteps parseSteps(std::string_view text);

FinishedSteps readFinishedSteps();
// Replaces the line of line.step in the record; a new import drops the export's line, which
// described a matrix of the tables it replaces.
void recordStep(const StepLine& line);

// The import's line for data.txt's fingerprint.
StepLine importLine(std::string_view state, const Fingerprint& input);
Fingerprint fingerprintIn(const StepLine& import);

}  // namespace av
