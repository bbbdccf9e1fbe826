// The program's wiring, above every layer: the import, the networks, the maps and the report in the
// run driver. What a phase returns for a later one is kept in the run's record, which the report
// receives as its last step. The program's entry and the benchmarks' tuned build both run it.
#pragma once

#include "import/zelm.h"
#include "maps/maps.h"
#include "networks/networks.h"
#include "report/report.h"
#include "run/driver.h"

namespace av {

inline int runProgram() {
  RunRecord record;
  Phases phases;
  phases.importRecords = &ZELM;
  phases.twoModeNetwork = &twoModeNetwork;
  WithinSetCall firstCall;  // what the second within-set network may keep of the first
  phases.withinSetNetwork = [&record, &firstCall] { record.withinSet = withinSetNetwork(&firstCall); };
  phases.withinSetNetworkAgain = [&record, &firstCall] { record.withinSet = withinSetNetworkAgain(firstCall); };
  phases.scienceMaps = [&record] { record.maps = maps::writeScienceMaps(); };
  phases.spssExport = [&record] {
    const ExportOutcome outcome = spssExport();
    record.exportFigures = outcome.figures;
    return outcome.continued;
  };
  phases.report = [&record] { writeReport(record); };
  return MAIN(phases);
}

}  // namespace av
