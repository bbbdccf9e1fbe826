// The drawing of a science map and the table of its clusters, from the summary that the map pass
// left: the items of largest count as circles whose area grows with the count, coloured by cluster,
// the larger ones labelled where their label finds free room, and the strongest links among them
// drawn faint beneath.
#pragma once

#include <cstddef>
#include <vector>

#include "maps/map_summary.h"
#include "tablestore/text.h"

namespace av {

inline constexpr size_t kMapItemsDrawn = 100;
inline constexpr size_t kMapLinksDrawn = 300;  // the strongest links among the items drawn
inline constexpr size_t kMapLabels = 40;       // labels tried, largest items first
inline constexpr size_t kClusterRows = 20;     // rows of the table of clusters
inline constexpr size_t kClusterExamples = 5;  // items named per cluster
inline constexpr int kClusterColours = 8;      // clusters 1 to 8 have a colour each, the rest grey

// The items to draw: indexes into items, the largest count first, equal counts in item order.
std::vector<size_t> itemsToDraw(const std::vector<maps::MapItem>& items, size_t limit);

// The fill of cluster c (from 1).
const char* clusterColour(int32_t c);

// The SVG of the map (REQUIRES: at least one item).
Text mapSvg(const maps::MapSummary& map);

// The table of clusters: number, size and the five items of largest count.
Text clusterTable(const maps::MapSummary& map);

}  // namespace av
