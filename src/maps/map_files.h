// The three files of a map: NAME.net (Pajek: vertex labels, undirected edges, a weight on every
// line), NAME.clu (the Pajek partition of the clusters) and NAME.json (VOSviewer's map format:
// items with label, position, cluster and weights, links with strength). Lines end with CR LF, the
// last one too.
#pragma once

#include "maps/map_summary.h"
#include "tablestore/text.h"

namespace av::maps {

Text pajekNetwork(const MapSummary& map);
Text pajekPartition(const MapSummary& map);
Text vosviewerJson(const MapSummary& map);

// A coordinate with four decimals, the same bytes on every system.
Text coordinate(double value);
// A label as a Pajek vertex line can hold it: double quotes become single ones, control bytes blanks.
Text pajekLabel(std::string_view label);
// A JSON string literal of the bytes: UTF-8 sequences kept, any other byte read as Latin-1.
Text jsonString(std::string_view bytes);

}  // namespace av::maps
