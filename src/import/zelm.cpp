// ZELM: the record import, its passes in their fixed order.
#include "import/zelm.h"

#include "import/passes.h"
#include "run/pass_beside.h"
#include "run/trace.h"

namespace av {

void ZELM() {
  AV_CALL("ZELM");
  // Declining the retry for a missing data.txt ends the import before any table is touched.
  if (!startImport()) return;
  runImportPasses();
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
