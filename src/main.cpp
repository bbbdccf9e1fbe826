// The program's entry, above every layer: wires the import, the networks, the maps and the report
// into the run driver. What a phase returns for a later one is kept in the run's record, which the
// report receives as its last step. Command-line arguments are accepted and ignored.
#include "import/zelm.h"
#include "maps/maps.h"
#include "networks/networks.h"
#include "report/report.h"
#include "run/driver.h"

int main() {
  av::RunRecord record;
  av::Phases phases;
  phases.importRecords = &av::ZELM;
  phases.twoModeNetwork = &av::twoModeNetwork;
  phases.withinSetNetwork = [&record] { record.withinSet = av::withinSetNetwork(); };
  phases.scienceMaps = [&record] { record.maps = av::maps::writeScienceMaps(); };
  phases.spssExport = [&record] {
    const av::ExportOutcome outcome = av::spssExport();
    record.exportFigures = outcome.figures;
    return outcome.continued;
  };
  phases.report = [&record] { av::writeReport(record); };
  return av::MAIN(phases);
}
