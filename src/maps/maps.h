// The science maps of a run: co-citation of the cited references, bibliographic coupling of the
// records, co-authorship of authors and of countries and co-occurrence of keywords, each written to
// maps/NAME.net, maps/NAME.clu and maps/NAME.json from the tables of the import.
#pragma once

#include <vector>

#include "maps/map_summary.h"

namespace av::maps {

// The maps phase: reads data.dbf, core.dbf and cr.dbf, writes the files of the five maps and
// returns what they hold, in the order above, for the report.
std::vector<MapSummary> writeScienceMaps();

}  // namespace av::maps
