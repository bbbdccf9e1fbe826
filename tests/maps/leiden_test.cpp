// Clusters of the maps: planted partitions found, vertices without links alone, numbering by size,
// and the same numbers on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "maps/exact_math.h"
#include "maps/weighted_graph.h"

namespace av::maps {
namespace {

void link(WeightedGraph& graph, int32_t a, int32_t b, int64_t w = 1) {
  graph.edges.push_back({std::min(a, b), std::max(a, b), w});
}

void finish(WeightedGraph& graph) {
  std::sort(graph.edges.begin(), graph.edges.end(),
            [](const Edge& l, const Edge& r) { return l.a != r.a ? l.a < r.a : l.b < r.b; });
}

// Groups of the given sizes, dense inside (each pair linked with probability pIn, weight 1..5)
// and sparse between (pOut, weight 1), from a fixed seed.
WeightedGraph planted(const std::vector<int32_t>& sizes, double pIn, double pOut, uint64_t seed,
                      std::vector<int32_t>* group = nullptr) {
  WeightedGraph graph;
  std::vector<int32_t> of;
  for (size_t g = 0; g < sizes.size(); ++g)
    for (int32_t k = 0; k < sizes[g]; ++k) of.push_back(static_cast<int32_t>(g));
  graph.vertices = static_cast<int32_t>(of.size());
  Random random(seed);
  for (int32_t a = 0; a < graph.vertices; ++a)
    for (int32_t b = a + 1; b < graph.vertices; ++b) {
      bool same = of[a] == of[b];
      if (random.unit() < (same ? pIn : pOut)) link(graph, a, b, same ? 1 + random.below(5) : 1);
    }
  if (group) *group = of;
  return graph;
}

TEST(LeidenClusters, RecoversPlantedGroupsNumberedBySize) {
  std::vector<int32_t> group;
  WeightedGraph graph = planted({40, 25, 60, 25}, 0.5, 0.01, 7, &group);
  std::vector<int32_t> clusters = leidenClusters(graph);
  ASSERT_EQ(clusters.size(), group.size());
  // Largest group first; of the two groups of 25, the one holding the smaller vertex comes first.
  const int32_t expected[] = {2, 3, 1, 4};
  for (size_t v = 0; v < group.size(); ++v) ASSERT_EQ(clusters[v], expected[group[v]]) << "vertex " << v;
  EXPECT_NEAR(modularity(graph, clusters), modularity(graph, group), 1e-12);
}

TEST(LeidenClusters, SplitsRingOfCliquesAtTheBridges) {
  // Ten cliques of five joined in a ring by single edges: the classic case where each clique is
  // one cluster of the best partition.
  WeightedGraph graph;
  graph.vertices = 50;
  for (int32_t c = 0; c < 10; ++c) {
    for (int32_t a = 0; a < 5; ++a)
      for (int32_t b = a + 1; b < 5; ++b) link(graph, 5 * c + a, 5 * c + b);
    link(graph, 5 * c + 4, (5 * c + 5) % 50);
  }
  finish(graph);
  std::vector<int32_t> clusters = leidenClusters(graph);
  for (int32_t c = 0; c < 10; ++c) {
    for (int32_t a = 0; a < 5; ++a) EXPECT_EQ(clusters[5 * c + a], c + 1) << "clique " << c;
  }
}

TEST(LeidenClusters, SmallAndDegenerateGraphs) {
  struct Case {
    const char* name;
    WeightedGraph graph;
    std::vector<int32_t> expected;
  };
  WeightedGraph pairAndIsolates;
  pairAndIsolates.vertices = 5;
  link(pairAndIsolates, 1, 3, 4);
  WeightedGraph twoTriangles;  // with a vertex alone between them
  twoTriangles.vertices = 7;
  for (auto [a, b] : {std::pair{0, 1}, {0, 2}, {1, 2}, {4, 5}, {4, 6}, {5, 6}}) link(twoTriangles, a, b);
  finish(twoTriangles);
  const std::vector<Case> cases = {
      {"empty", WeightedGraph{}, {}},
      {"one vertex", WeightedGraph{1, {}}, {1}},
      {"no links", WeightedGraph{3, {}}, {1, 2, 3}},
      {"a pair and isolates", pairAndIsolates, {2, 1, 3, 1, 4}},
      {"two triangles", twoTriangles, {1, 1, 1, 3, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leidenClusters(c.graph), c.expected);
  }
}

TEST(LeidenClusters, SameGraphSameNumbers) {
  WeightedGraph graph = planted({30, 30, 30, 30, 30}, 0.2, 0.05, 11);
  std::vector<int32_t> first = leidenClusters(graph);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(leidenClusters(graph), first);
  std::set<int32_t> numbers(first.begin(), first.end());
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), static_cast<int32_t>(numbers.size()));
}

TEST(Modularity, KnownValues) {
  // Two triangles joined by one edge: m = 7; each side holds 3 edges and a degree sum of 7.
  WeightedGraph graph;
  graph.vertices = 6;
  for (auto [a, b] : {std::pair{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 4}, {3, 5}, {4, 5}}) link(graph, a, b);
  EXPECT_NEAR(modularity(graph, {1, 1, 1, 2, 2, 2}), 2 * (3.0 / 7 - 0.25), 1e-15);
  EXPECT_NEAR(modularity(graph, {5, 5, 5, 5, 5, 5}), 0, 1e-15);
  EXPECT_EQ(modularity(WeightedGraph{3, {}}, {1, 2, 3}), 0);
  // Weights count: the bridge weighing 7 makes the halves worse than one cluster.
  graph.edges[3].weight = 7;
  EXPECT_LT(modularity(graph, {1, 1, 1, 2, 2, 2}), 0.2);
}

}  // namespace
}  // namespace av::maps
