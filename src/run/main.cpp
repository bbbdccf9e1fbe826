// The program's entry: wires the import and the output phases into the run driver.
// Command-line arguments are accepted and ignored.
#include "import/zelm.h"
#include "maps/maps.h"
#include "networks/networks.h"
#include "report/report.h"
#include "run/driver.h"

int main() {
  av::Phases phases;
  phases.importRecords = &av::ZELM;
  phases.twoModeNetwork = &av::twoModeNetwork;
  phases.withinSetNetwork = &av::withinSetNetwork;
  phases.withinSetNetworkAgain = &av::withinSetNetworkAgain;
  phases.scienceMaps = &av::maps::writeScienceMaps;
  phases.spssExport = &av::spssExport;
  phases.report = &av::writeReport;
  return av::MAIN(phases);
}
