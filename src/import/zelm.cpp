// ZELM: the record import, its passes in their fixed order.
#include "import/zelm.h"

#include "import/passes.h"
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
  addresses();
  citedReferences();
  termListsKeysAbstracts();
  SC09();
}

}  // namespace av
