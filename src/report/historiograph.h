// The historiograph: the records most cited within the set, placed by year, with the citations
// among them. A layered drawing: one band of rows per year, oldest at the top, so that every arc from
// a citing record to an older cited one points upwards; the order of the records within a year is
// chosen to make few arcs cross or run over a node (barycentre sweeps that move the records towards
// their neighbours, then swaps and moves by one place, keeping the best drawing found).
#pragma once

#include <cstdint>
#include <vector>

#include "tablestore/text.h"

namespace av {

struct HistNode {
  Text label;         // first author and year, as table bytes
  int64_t year = 0;   // 0: none
  int64_t score = 0;  // LCSDOI, for the tooltip
  Text id;            // the record identifier (nr), kept in the drawing for readers of the page
};

// A citation among the nodes (indexes into the node list); count > 1 when the record cites the
// other more than once.
struct HistArc {
  size_t citing = 0;
  size_t cited = 0;
  int64_t count = 1;
};

struct NodePlace {
  int64_t x = 0;
  int64_t y = 0;
  int64_t r = 14;  // the circle's radius: its area grows with the node's score
};

struct YearRow {
  int64_t year = 0;  // the band's year (0: records without a year, drawn last)
  int64_t y = 0;     // the top of the band
  int64_t rows = 1;
  int64_t missingBefore = 0;  // years without a node between the band before and this one
};

// Where a node's label stands: right of its circle, up to the next circle of its row or the
// band's end.
struct LabelBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

struct HistLayout {
  std::vector<NodePlace> places;  // by node
  std::vector<YearRow> bands;     // by year, top to bottom
  int64_t width = 0;
  int64_t height = 0;
  int64_t crossings = 0;         // arcs between different rows that cross, drawn straight
  int64_t nodeHits = 0;          // arcs drawn across a node that is neither of their ends
  int64_t labelHits = 0;         // arcs drawn across the label of a node that is neither of their ends
  std::vector<LabelBox> labels;  // by node
};

inline constexpr int64_t kNodesPerRow = 6;

HistLayout layoutHistoriograph(const std::vector<HistNode>& nodes, const std::vector<HistArc>& arcs);

// Pairs of arcs whose straight segments cross (arcs within one row and arcs sharing a node do not count).
int64_t countCrossings(const std::vector<NodePlace>& places, const std::vector<HistArc>& arcs);

// The radius of a node of score `score` when the highest score is `highest`: from 10 to 20 pixels,
// the area growing with the score.
int64_t nodeRadius(int64_t score, int64_t highest);

// The drawing; nodes are numbered 1, 2, ... in list order.
Text historiographSvg(std::string_view title, const std::vector<HistNode>& nodes, const std::vector<HistArc>& arcs,
                      const HistLayout& layout);

}  // namespace av
