// What the report shows of one science map: plain values that the map pass computed, so that the
// report draws them without reading the map files again.
#pragma once

#include <cstdint>
#include <vector>

#include "maps/weighted_graph.h"
#include "tablestore/text.h"

namespace av::maps {

struct MapItem {
  Text label;
  int64_t count = 0;    // citations, times cited or records, as the map's minimum counts them
  int32_t cluster = 0;  // from 1, as in NAME.clu
  Point at;             // as in NAME.json
};

struct MapSummary {
  Text name;            // "cocitation", "coupling", "coauthors", "countries", "keywords"
  Text title;           // for the report, e.g. "Co-citation of the cited references"
  Text countName;       // what count means, e.g. "citations"
  int64_t candidates = 0;  // items before the minimum
  int64_t minimum = 0;  // the smallest count kept
  std::vector<MapItem> items;  // the kept items, in the order of NAME.net's vertices
  std::vector<Edge> links;     // between kept items, indexes into items
  int32_t clusters = 0;
};

}  // namespace av::maps
