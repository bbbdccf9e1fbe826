/*
 * Compares the last-write times of files in the current folder and passes a warning to warn() when
 * their order shows leftovers of an earlier import or run. A time that cannot be read counts as no
 * evidence, so a missing file gives no warning.
 */
#include "run/stale_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/console.h"

namespace av {

namespace {

// The time the file was last written; false when it cannot be told (a missing file).
bool writtenAt(const char* name, std::int64_t* nanos) { return sys::modificationTime(name, nanos) == 0; }

}  // namespace

void warnOfOlderTables() {
  std::int64_t input = 0;
  std::int64_t tables = 0;
  // Equal times give no warning either: data.txt must be strictly newer.
  if (!writtenAt("data.txt", &input) || !writtenAt("core.dbf", &tables) || input <= tables) return;
  warn(
      "data.txt is newer than the tables (core.dbf): this run makes the networks from the tables of an "
      "earlier import. To import data.txt, run arcvane again and answer N at the first question.");
}

void warnOfEarlierMatrixFiles() {
  std::int64_t network = 0;
  // The time of mtrx.net stands for this run, so the call belongs after that file is written.
  if (!writtenAt("mtrx.net", &network)) return;
  std::vector<std::string> left;
  for (const char* name : {"mtrx.txt", "mtrx.sps"}) {
    std::int64_t at = 0;
    if (writtenAt(name, &at) && at < network) left.emplace_back(name);
  }
  if (left.empty()) return;
  const bool both = left.size() == 2;
  const std::string names = both ? left[0] + " and " + left[1] : left[0];
  warn(names + (both ? " are" : " is") + " left from an earlier run: older than this run's mtrx.net, as this run " +
       "made no export. " + (both ? "They are" : "It is") + " kept as " + (both ? "they were." : "it was."));
}

}  // namespace av
