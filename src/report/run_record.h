// What the phases of one run hand on to its report: the figures that the within-set network and
// the export counted and the summaries of the science maps, as plain values.
#pragma once

#include <vector>

#include "maps/map_summary.h"
#include "networks/network_figures.h"

namespace av {

struct RunRecord {
  WithinSetCounts withinSet;  // of the last withinSetNetwork
  ExportFigures exportFigures;
  std::vector<maps::MapSummary> maps;  // in the order of their files; empty when the phase did not run
};

}  // namespace av
