// A stand-in for the clustering and the layout: one cluster per connected component, numbered by
// size, and the vertices on a grid, cluster after cluster.
#include <algorithm>
#include <numeric>

#include "maps/weighted_graph.h"

namespace av::maps {
namespace {

// Groups the vertices of a graph by union-find over its edges, scores a grouping and turns it into
// coordinates. The steps share a vector indexed by vertex: leidenClusters returns it with numbers
// from 1, and modularity and layoutPoints need an entry in it for every vertex. Edge weights count
// only in modularity.
int32_t rootOf(std::vector<int32_t>& parent, int32_t v) {
  while (parent[static_cast<size_t>(v)] != v) {
    // Hanging v on its grandparent shortens the path for later lookups; a root is its own parent,
    // so the step cannot overshoot.
    parent[static_cast<size_t>(v)] = parent[static_cast<size_t>(parent[static_cast<size_t>(v)])];
    v = parent[static_cast<size_t>(v)];
  }
  return v;
}

}  // namespace

std::vector<int32_t> leidenClusters(const WeightedGraph& graph) {
  const size_t n = static_cast<size_t>(graph.vertices);
  std::vector<int32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (const Edge& e : graph.edges) {
    const int32_t a = rootOf(parent, e.a);
    const int32_t b = rootOf(parent, e.b);
    // The smaller root wins, so a component's root is its lowest vertex whatever the order of the
    // edges.
    if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
  }
  std::vector<int32_t> size(n, 0);
  for (size_t v = 0; v < n; ++v) ++size[static_cast<size_t>(rootOf(parent, static_cast<int32_t>(v)))];
  std::vector<int32_t> roots;
  for (size_t v = 0; v < n; ++v) {
    if (parent[v] == static_cast<int32_t>(v)) roots.push_back(static_cast<int32_t>(v));
  }
  // Roots arrive in ascending order and the sort is stable, so equal sizes keep the lower vertex
  // first: roots 0, 2, 7 with sizes 2, 5, 2 get numbers 2, 1, 3.
  std::stable_sort(roots.begin(), roots.end(),
                   [&](int32_t a, int32_t b) { return size[static_cast<size_t>(a)] > size[static_cast<size_t>(b)]; });
  std::vector<int32_t> number(n, 0);
  for (size_t i = 0; i < roots.size(); ++i) number[static_cast<size_t>(roots[i])] = static_cast<int32_t>(i + 1);
  std::vector<int32_t> clusters(n);
  for (size_t v = 0; v < n; ++v) clusters[v] = number[static_cast<size_t>(rootOf(parent, static_cast<int32_t>(v)))];
  return clusters;
}

double modularity(const WeightedGraph& graph, const std::vector<int32_t>& clusters) {
  double total = 0;
  std::vector<double> degree(static_cast<size_t>(graph.vertices), 0);
  for (const Edge& e : graph.edges) {
    total += static_cast<double>(e.weight);
    degree[static_cast<size_t>(e.a)] += static_cast<double>(e.weight);
    degree[static_cast<size_t>(e.b)] += static_cast<double>(e.weight);
  }
  // Without any weight the divisions by total below would be 0/0.
  if (total == 0) return 0;
  int32_t most = 0;
  for (const int32_t c : clusters) most = std::max(most, c);
  std::vector<double> inside(static_cast<size_t>(most) + 1, 0);
  std::vector<double> around(static_cast<size_t>(most) + 1, 0);
  for (const Edge& e : graph.edges) {
    if (clusters[static_cast<size_t>(e.a)] == clusters[static_cast<size_t>(e.b)]) {
      inside[static_cast<size_t>(clusters[static_cast<size_t>(e.a)])] += static_cast<double>(e.weight);
    }
  }
  for (size_t v = 0; v < degree.size(); ++v) around[static_cast<size_t>(clusters[v])] += degree[v];
  double q = 0;
  // Two separate edges of weight 1 give total 2 and, per cluster, inside 1 and around 2: 1/2 -
  // (2/4)² = 0.25, so q is 0.5.
  for (size_t c = 0; c < inside.size(); ++c) q += inside[c] / total - (around[c] / (2 * total)) * (around[c] / (2 * total));
  return q;
}

std::vector<Point> layoutPoints(const WeightedGraph& graph, const std::vector<int32_t>& clusters) {
  const size_t n = static_cast<size_t>(graph.vertices);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return clusters[a] < clusters[b]; });
  size_t side = 1;
  while (side * side < n) ++side;
  std::vector<Point> points(n);
  // A single column has no gap to divide by. Five vertices give side 3 and step 1, so i = 4 lands
  // at (0, 0).
  const double step = side > 1 ? 2.0 / static_cast<double>(side - 1) : 0;
  for (size_t i = 0; i < n; ++i) {
    points[order[i]] = Point{-1.0 + step * static_cast<double>(i % side), -1.0 + step * static_cast<double>(i / side)};
  }
  return points;
}

}  // namespace av::maps
