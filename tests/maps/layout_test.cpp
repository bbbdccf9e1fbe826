// The layout of a map: linked vertices near each other, unlinked ones on a ring around, the whole
// centred and scaled to -1 .. 1 on its longer axis, and sane for the smallest graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "maps/exact_math.h"
#include "maps/weighted_graph.h"

namespace av::maps {
namespace {

// Groups of `size` vertices, each pair inside linked with weight 1..3 at probability 0.6, pairs
// between groups at 0.02, then `alone` vertices without links.
WeightedGraph groups(int32_t count, int32_t size, int32_t alone = 0) {
  // The seed is fixed, so every run builds the same graph. The vertices left alone take the
  // numbers after the last group: groups(3, 20, 12) links among 0..59 and leaves 60..71 bare.
  WeightedGraph graph;
  graph.vertices = count * size + alone;
  Random random(5);
  for (int32_t a = 0; a < count * size; ++a)
    for (int32_t b = a + 1; b < count * size; ++b) {
      // Whole division gives the group: with size 30, vertex 65 is in group 2.
      bool same = a / size == b / size;
      if (random.unit() < (same ? 0.6 : 0.02)) graph.edges.push_back({a, b, same ? 1 + random.below(3) : 1});
    }
  return graph;
}

double distance(const Point& p, const Point& q) { return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y)); }
double radius(const Point& p) { return std::sqrt(p.x * p.x + p.y * p.y); }

// The largest absolute coordinate on either axis, not a width; 1.0 means that the map just reaches
// the edge of its square.
double extent(const std::vector<Point>& points) {
  double most = 0;
  for (const Point& p : points) most = std::max({most, std::fabs(p.x), std::fabs(p.y)});
  return most;
}

TEST(LayoutPoints, LinkedGroupsLieTogetherCentredAndWideAlongX) {
  const int32_t size = 30;
  WeightedGraph graph = groups(5, size);
  // Clusters that cut across the groups: the start mixes them, the links must bring them together.
  std::vector<int32_t> clusters(150);
  // Each cluster takes every fifth vertex, so it holds six from each group of 30.
  for (int32_t v = 0; v < 150; ++v) clusters[v] = v % 5 + 1;
  std::vector<Point> points = layoutPoints(graph, clusters);
  ASSERT_EQ(points.size(), 150u);
  double inside = 0, between = 0, meanX = 0, meanY = 0, spreadX = 0, spreadY = 0;
  // Of the 11,175 pairs, 2,175 lie inside a group and 9,000 between groups, so averages are
  // compared and not sums.
  int64_t insidePairs = 0, betweenPairs = 0;
  for (int32_t a = 0; a < graph.vertices; ++a) {
    meanX += points[a].x;
    meanY += points[a].y;
    spreadX += points[a].x * points[a].x;
    spreadY += points[a].y * points[a].y;
    for (int32_t b = a + 1; b < graph.vertices; ++b) {
      bool same = a / size == b / size;
      (same ? inside : between) += distance(points[a], points[b]);
      ++(same ? insidePairs : betweenPairs);
    }
  }
  EXPECT_LT(inside / static_cast<double>(insidePairs), 0.4 * between / static_cast<double>(betweenPairs));
  EXPECT_NEAR(meanX / graph.vertices, 0, 1e-12);
  EXPECT_NEAR(meanY / graph.vertices, 0, 1e-12);
  // The sums are squares about zero, which measure the spread about the centre only because both
  // means were just found to be zero.
  EXPECT_GE(spreadX, spreadY);
  EXPECT_DOUBLE_EQ(extent(points), 1.0);
}

TEST(LayoutPoints, UnlinkedVerticesOnARingAroundTheLinked) {
  WeightedGraph graph = groups(3, 20, 12);
  std::vector<Point> points = layoutPoints(graph, leidenClusters(graph));
  double inner = 0;
  // The first 60 vertices are the three groups; the farthest of them sets the radius that the ring
  // must clear by a tenth.
  for (int32_t v = 0; v < 60; ++v) inner = std::max(inner, radius(points[v]));
  const double ring = radius(points[60]);
  EXPECT_GT(ring, 1.1 * inner);
  for (int32_t v = 60; v < 72; ++v) {
    EXPECT_NEAR(radius(points[v]), ring, 1e-12) << "vertex " << v;
    // Twelve points spaced evenly on a ring are about 0.52 of its radius apart, so 0.4 leaves some
    // slack but still catches vertices that crowd together.
    for (int32_t u = 60; u < v; ++u) EXPECT_GT(distance(points[u], points[v]), 0.4 * ring) << u << " " << v;
  }
  EXPECT_DOUBLE_EQ(extent(points), 1.0);
}

TEST(LayoutPoints, SmallAndUnlinkedGraphs) {
  EXPECT_TRUE(layoutPoints(WeightedGraph{}, {}).empty());

  // A single vertex has no extent to scale by, yet it must land exactly on the centre; a NaN from
  // a division by zero would fail these comparisons.
  std::vector<Point> one = layoutPoints(WeightedGraph{1, {}}, {1});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 0);
  EXPECT_EQ(one[0].y, 0);

  std::vector<Point> pair = layoutPoints(WeightedGraph{2, {{0, 1, 3}}}, {1, 1});
  // Only the absolute value is tested, as either vertex may be the left one.
  EXPECT_NEAR(std::fabs(pair[0].x), 1, 1e-12);
  EXPECT_NEAR(pair[0].x + pair[1].x, 0, 1e-12);
  EXPECT_NEAR(pair[0].y, 0, 1e-12);

  std::vector<Point> alone = layoutPoints(WeightedGraph{4, {}}, {1, 2, 3, 4});
  for (const Point& p : alone) EXPECT_NEAR(radius(p), 1, 1e-12);
  // With four on the ring, vertices 0 and 2 must be opposite each other, a full diameter of 2
  // apart.
  EXPECT_NEAR(distance(alone[0], alone[2]), 2, 1e-12);
}

TEST(LayoutPoints, PartsWithoutLinksBetweenThemStayInView) {
  // Twenty separate triangles: nothing but the faint attraction between all vertices holds them.
  WeightedGraph graph;
  graph.vertices = 60;
  for (int32_t t = 0; t < 20; ++t)
    for (auto [a, b] : {std::pair{0, 1}, {0, 2}, {1, 2}}) graph.edges.push_back({3 * t + a, 3 * t + b, 1});
  std::vector<Point> points = layoutPoints(graph, leidenClusters(graph));
  // No two points in the -1 .. 1 square are farther apart than about 2.83, so 1e9 is replaced by
  // the first pair from different triangles.
  double within = 0, closestOther = 1e9;
  for (int32_t a = 0; a < 60; ++a) {
    // This must come before the distances: std::max and std::min as called below keep their old
    // value when the new one is NaN, so a broken point would go unnoticed.
    ASSERT_TRUE(std::isfinite(points[a].x) && std::isfinite(points[a].y));
    for (int32_t b = 0; b < 60; ++b) {
      if (a == b) continue;
      if (a / 3 == b / 3)
        within = std::max(within, distance(points[a], points[b]));
      else
        closestOther = std::min(closestOther, distance(points[a], points[b]));
    }
  }
  // The longest side of any triangle must be shorter than the smallest gap between vertices of two
  // different triangles.
  EXPECT_LT(within, closestOther);
  EXPECT_DOUBLE_EQ(extent(points), 1.0);
}

TEST(ExactMath, SeriesMatchTheLibraryClosely) {
  // The ratio is tested, not the difference: exp(-700) is about 1e-304, and a plain difference
  // would accept 0 for it.
  for (double x : {0.0, -1e-9, -0.5, -1.0, -7.25, -100.0, -700.0}) EXPECT_NEAR(exactExp(x) / std::exp(x), 1, 1e-12) << x;
  // exp(-800) is smaller than the smallest positive double, so the result is exactly zero.
  EXPECT_EQ(exactExp(-800), 0);
  // Here the difference is tested, since a sine can be 0 and would spoil a ratio. The value 100 is
  // nearly sixteen full turns, so arguments far outside one turn are covered too.
  for (double a : {0.0, 0.3, 1.0, 2.0, 3.14159, -2.5, 6.0, 100.0}) {
    CosSin cs = exactCosSin(a);
    EXPECT_NEAR(cs.cos, std::cos(a), 1e-14) << a;
    EXPECT_NEAR(cs.sin, std::sin(a), 1e-14) << a;
  }
}

}  // namespace
}  // namespace av::maps
