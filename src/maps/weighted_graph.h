// An undirected weighted graph of the items of a map, and the partition and layout computed on it.
// Vertices are 0 .. vertices-1; each edge is listed once, with a < b and a weight of at least 1.
#pragma once

#include <cstdint>
#include <vector>

namespace av::maps {

struct Edge {
  int32_t a = 0;
  int32_t b = 0;
  int64_t weight = 1;
};

struct WeightedGraph {
  int32_t vertices = 0;
  std::vector<Edge> edges;  // sorted by (a, b), no pair twice, no loops
};

// Clusters by the Leiden algorithm on modularity with resolution 1 from a fixed seed: one number per
// vertex, numbered from 1 by decreasing size (ties by the smallest vertex they hold). Deterministic:
// the same graph gives the same numbers on every platform. The algorithm runs from up to ten fixed
// seeds (fewer on large graphs) and keeps the partition of highest modularity; a vertex without
// links is a cluster of its own.
std::vector<int32_t> leidenClusters(const WeightedGraph& graph);

// The modularity of a partition (resolution 1), for the tests and the report.
double modularity(const WeightedGraph& graph, const std::vector<int32_t>& clusters);

struct Point {
  double x = 0;
  double y = 0;
};

// A layout that keeps linked vertices near each other, centred on 0 and scaled to about -1 .. 1 on
// its longer axis (turned so that the longer axis is x). Vertices without links lie on a ring
// around the others. The clusters give the starting positions only. Deterministic and byte-identical on every platform (no library functions whose
// last bit may differ between C runtimes).
std::vector<Point> layoutPoints(const WeightedGraph& graph, const std::vector<int32_t>& clusters);

}  // namespace av::maps
