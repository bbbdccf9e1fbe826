/*
 * Warns about files of earlier runs that could pass for present results, and changes none of them.
 * One entry point judges the tables: it goes by the import step in the steps record first, then by
 * the size and bytes of data.txt, and falls back to file dates when the record cannot decide. The
 * other judges the matrix files, with the time of mtrx.net as its measure, so it needs that file
 * written first. The two share no state, and each reads the steps record afresh.
 */
#include "run/stale_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/console.h"
#include "run/finished_steps.h"

namespace av {

namespace {

// The time the file was last written; false when it cannot be told (a missing file).
bool writtenAt(const char* name, std::int64_t* nanos) { return sys::modificationTime(name, nanos) == 0; }

const char* const kImportAgain = "To import data.txt again, run arcvane again and answer N at the first question.";

// Tables made before steps.txt existed: only the dates tell.
void warnByDates() {
  std::int64_t input = 0;
  std::int64_t tables = 0;
  // Both times must be readable before they are compared; equal times count as not newer and give
  // no warning.
  if (!writtenAt("data.txt", &input) || !writtenAt("core.dbf", &tables) || input <= tables) return;
  warn(
      "data.txt is newer than the tables (core.dbf): this run makes the networks from the tables of an "
      "earlier import. To import data.txt, run arcvane again and answer N at the first question.");
}

// Whether data.txt is still the file that the import read: its size first, its bytes only when the
// size agrees. A missing data.txt says nothing against the tables.
bool inputChanged(const Fingerprint& made) {
  sys::FileStamp stamp;
  if (sys::pathStamp("data.txt", &stamp) != 0) return false;
  if (static_cast<int64_t>(stamp.size) != made.size) return true;
  const Fingerprint now = fingerprintOf("data.txt");
  // A negative size counts as no usable fingerprint, so it gives no warning, like a missing file
  // above.
  return now.size >= 0 && now != made;
}

}  // namespace

// At most one warning comes out. The unfinished and damaged states are tested before the
// fingerprint, because such tables are incomplete even when data.txt is unchanged.
void warnOfOlderTables() {
  const FinishedSteps steps = readFinishedSteps();
  if (!steps.import) return warnByDates();
  const StepLine& import = *steps.import;
  if (import.state == "started") {
    warn(std::string("The tables are from an import that did not finish (Ctrl+C, Quit, a failed write or a crash "
                     "ended it): this run makes the networks from incomplete tables. ") +
         kImportAgain);
    return;
  }
  if (import.state == "damaged") {
    warn("The tables are from an import that a failed write left incomplete (" + import.value("files") +
         " cut): this run makes the networks from those tables. " + kImportAgain);
    return;
  }
  const Fingerprint made = fingerprintIn(import);
  // Any other state, or a record without a usable fingerprint, leaves only the dates to go by.
  if (import.state != "finished" || made.size < 0) return warnByDates();
  if (!inputChanged(made)) return;
  warn(std::string("data.txt is not the file that the tables were made from (its size or its bytes differ from "
                   "those of the import that made core.dbf): this run makes the networks from the tables of an "
                   "earlier import. ") +
       kImportAgain);
}

void warnOfEarlierMatrixFiles() {
  std::int64_t network = 0;
  if (sys::isOrdinaryFile(kMatrixWork)) {
    const FinishedSteps steps = readFinishedSteps();
    // The row counts are quoted only when the record also says the matrix was cut; the leftover
    // file alone is enough for the warning.
    const bool cut = steps.matrix && steps.matrix->state == "cut";
    warn(std::string(kMatrixWork) + " is a cut matrix left by an earlier export that ended early" +
         (cut ? " (" + std::to_string(steps.matrix->number("rows")) + " of " +
                    std::to_string(steps.matrix->number("of")) + " rows)"
              : "") +
         ": it is no whole matrix, and this run made no export.");
  }
  if (!writtenAt("mtrx.net", &network)) return;
  std::vector<std::string> left;
  for (const char* name : {"mtrx.txt", "mtrx.sps"}) {
    std::int64_t at = 0;
    // Strictly older: with mtrx.net at 500, a file at 400 is named and one at 500 is not.
    if (writtenAt(name, &at) && at < network) left.emplace_back(name);
  }
  if (left.empty()) return;
  const bool both = left.size() == 2;
  const std::string names = both ? left[0] + " and " + left[1] : left[0];
  warn(names + (both ? " are" : " is") + " left from an earlier run: older than this run's mtrx.net, as this run " +
       "made no export. " + (both ? "They are" : "It is") + " kept as " + (both ? "they were." : "it was."));
}

}  // namespace av
