// Times the maps' clustering and layout on generated graphs of the largest size a map reaches:
// 1,000 vertices, from a sparse graph to a dense one of about 500,000 edges (a co-citation map of a
// large set). `maps_bench` prints, per graph, its edges, clusters, modularity and the seconds of
// each step.
#include <chrono>
#include <cstdio>

#include "maps/exact_math.h"
#include "maps/weighted_graph.h"

namespace {

// Groups of 50 vertices; pairs inside linked with probability pIn, pairs between with pOut.
av::maps::WeightedGraph groups(double pIn, double pOut, uint64_t seed) {
  av::maps::WeightedGraph graph;
  graph.vertices = 1000;
  av::maps::Random random(seed);
  for (int32_t a = 0; a < graph.vertices; ++a)
    for (int32_t b = a + 1; b < graph.vertices; ++b) {
      bool same = a / 50 == b / 50;
      if (random.unit() < (same ? pIn : pOut)) graph.edges.push_back({a, b, 1 + random.below(same ? 20 : 5)});
    }
  return graph;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    double pIn, pOut;
  };
  const Case cases[] = {{"sparse", 0.3, 0.002}, {"medium", 0.6, 0.05}, {"dense", 1.0, 1.0}};
  std::printf("%-8s %8s %9s %10s %10s %10s\n", "graph", "edges", "clusters", "modularity", "leiden s", "layout s");
  for (const Case& c : cases) {
    av::maps::WeightedGraph graph = groups(c.pIn, c.pOut, 1);
    auto start = std::chrono::steady_clock::now();
    std::vector<int32_t> clusters = av::maps::leidenClusters(graph);
    double clustering = seconds(start);
    start = std::chrono::steady_clock::now();
    std::vector<av::maps::Point> points = av::maps::layoutPoints(graph, clusters);
    double layout = seconds(start);
    int32_t most = 0;
    for (int32_t k : clusters) most = k > most ? k : most;
    std::printf("%-8s %8zu %9d %10.5f %10.3f %10.3f\n", c.name, graph.edges.size(), most,
                av::maps::modularity(graph, clusters), clustering, layout);
  }
  return 0;
}
