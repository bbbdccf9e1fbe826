// ZELM: the record import, its passes in their fixed order.
#include "import/zelm.h"

#include "import/passes.h"
#include "run/finished_steps.h"
#include "run/pass_beside.h"
#include "run/trace.h"
#include "tablestore/damaged_files.h"

namespace av {

void ZELM() {
  AV_CALL("ZELM");
  // Declining the retry for a missing data.txt ends the import before any table is touched.
  if (!startImport()) return;
  // The record says "started" until every table of the import is closed, so that a run cut short
  // leaves tables that a later run does not take for whole ones.
  const Fingerprint input = fingerprintOf("data.txt");
  recordStep(importLine("started", input));
  runImportPasses();  // ends with every table closed
  StepLine done = importLine("finished", input);
  const std::vector<DamagedFile> damaged = damagedFiles();
  if (!damaged.empty()) {
    done.state = "damaged";
    std::string names;
    for (const DamagedFile& file : damaged) names += (names.empty() ? "" : ",") + file.name;
    done.values.emplace_back("files", names);
  }
  recordStep(done);
}

void runImportPasses() {
  convertInput();
  GENERATE();
  loadLines();
  writeRecords();
  longFieldsAndPersons();
  if (PassBeside::worthwhile()) {
    // The cited references read data and core, as the addresses do, and write only cr: they run on
    // a thread of their own while the addresses run on this one.
    PassBeside references(&citedReferences, "CITEDREFERENCES");
    addresses();
    references.finish();
  } else {
    addresses();
    citedReferences();
  }
  termListsKeysAbstracts();
  SC09();
}

}  // namespace av
