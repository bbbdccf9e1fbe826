// The layout of a map: the linked vertices placed by minimising attraction minus repulsion as
// VOS mapping does (attraction by the square of the distance, weighted by the association strength
// of a link; repulsion by the distance, between every two vertices), one vertex at a time by
// majorisation, which lowers the energy at every step; a faint attraction between every two
// vertices keeps unlinked parts of the map together. Vertices without links go on a ring around.
#include <algorithm>
#include <cmath>

#if defined(__SSE2__) && !defined(ARCVANE_SCALAR_LAYOUT)
#include <emmintrin.h>
#endif

#include "maps/exact_math.h"
#include "maps/weighted_graph.h"

namespace av::maps {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGoldenAngle = 2.39996322972865332223;
// Sweeps over all points: as many as about 10^8 pairs of points allow, from 10 to 1,000 (100 at
// 1,000 linked vertices).
constexpr double kPairBudget = 1e8;
constexpr double kFewestSweeps = 10;
constexpr double kMostSweeps = 1000;
// The attraction between every two linked vertices, as a share of the mean over all pairs of the
// links' attraction.
constexpr double kBackground = 0.05;
// The ring of the vertices without links, as a multiple of the farthest linked vertex's distance.
constexpr double kRing = 1.15;

struct Link {
  int32_t to = 0;
  double strength = 0;
};

// The linked vertices (numbered 0 .. linked-1 here) with their links in both directions.
struct Linked {
  std::vector<int32_t> vertex;  // the graph's vertex of each
  std::vector<size_t> start;
  std::vector<Link> links;
  std::vector<double> strengthSum;
  double background = 0;
};

Linked linkedPart(const WeightedGraph& graph) {
  const size_t n = static_cast<size_t>(graph.vertices);
  std::vector<int64_t> strength(n, 0);
  std::vector<size_t> degree(n, 0);
  for (const Edge& e : graph.edges) {
    if (e.weight <= 0 || e.a == e.b) continue;
    strength[e.a] += e.weight;
    strength[e.b] += e.weight;
    ++degree[e.a];
    ++degree[e.b];
  }
  Linked part;
  std::vector<int32_t> index(n, -1);
  for (size_t v = 0; v < n; ++v)
    if (degree[v] > 0) {
      index[v] = static_cast<int32_t>(part.vertex.size());
      part.vertex.push_back(static_cast<int32_t>(v));
    }
  const size_t count = part.vertex.size();
  part.start.assign(count + 1, 0);
  for (size_t k = 0; k < count; ++k) part.start[k + 1] = part.start[k] + degree[part.vertex[k]];
  part.links.resize(part.start.back());
  part.strengthSum.assign(count, 0);
  std::vector<size_t> fill(part.start.begin(), part.start.end() - 1);
  double twoM = 0;
  for (int64_t s : strength) twoM += static_cast<double>(s);
  double total = 0;
  for (const Edge& e : graph.edges) {
    if (e.weight <= 0 || e.a == e.b) continue;
    // Association strength: the weight against what the two vertices' degrees would give at random.
    double s = static_cast<double>(e.weight) * twoM /
               (static_cast<double>(strength[e.a]) * static_cast<double>(strength[e.b]));
    int32_t a = index[e.a];
    int32_t b = index[e.b];
    part.links[fill[a]++] = {b, s};
    part.links[fill[b]++] = {a, s};
    part.strengthSum[a] += s;
    part.strengthSum[b] += s;
    total += s;
  }
  double pairs = static_cast<double>(count) * static_cast<double>(count - 1) / 2;
  part.background = kBackground * total / pairs;
  return part;
}

// The start: each cluster's vertices on a small sunflower of their own, the clusters' centres on a
// sunflower by their numbers, so that the largest cluster sits in the middle.
void startPoints(const Linked& part, const std::vector<int32_t>& clusters, std::vector<double>& x,
                 std::vector<double>& y) {
  const size_t count = part.vertex.size();
  int32_t most = 0;
  for (int32_t v : part.vertex) most = std::max(most, clusters[v]);
  std::vector<int32_t> size(static_cast<size_t>(most) + 1, 0);
  for (int32_t v : part.vertex) ++size[clusters[v]];
  std::vector<double> centreX(size.size(), 0), centreY(size.size(), 0);
  double before = 0;
  for (size_t c = 1; c < size.size(); ++c) {
    if (size[c] == 0) continue;
    double r = 2 * std::sqrt(before + static_cast<double>(size[c]) / 2);
    CosSin turn = exactCosSin(kGoldenAngle * static_cast<double>(c));
    centreX[c] = r * turn.cos;
    centreY[c] = r * turn.sin;
    before += static_cast<double>(size[c]);
  }
  std::vector<int32_t> placed(size.size(), 0);
  x.assign(count, 0);
  y.assign(count, 0);
  for (size_t k = 0; k < count; ++k) {
    int32_t c = clusters[part.vertex[k]];
    double j = static_cast<double>(placed[c]++);
    double r = std::sqrt(j + 0.5);
    CosSin turn = exactCosSin(kGoldenAngle * j);
    x[k] = centreX[c] + r * turn.cos;
    y[k] = centreY[c] + r * turn.sin;
  }
}

// The unit vector from q to p times what is added, or 0 where the points coincide.
inline void addRepulsion(double px, double py, double qx, double qy, double& sx, double& sy) {
  double dx = px - qx;
  double dy = py - qy;
  double d2 = dx * dx + dy * dy;
  double inv = d2 > 0 ? 1 / std::sqrt(d2) : 0;
  sx += dx * inv;
  sy += dy * inv;
}

// The repulsion on one point from all points: the sum of the unit vectors from them to it, in four
// running sums (point j goes to sum j mod 4) added in a fixed order, so that the two-lane vector
// code gives the same bits as the plain loop.
void repulsion(double px, double py, const std::vector<double>& x, const std::vector<double>& y,
               double& rx, double& ry) {
  double sx[4] = {0, 0, 0, 0};
  double sy[4] = {0, 0, 0, 0};
  const size_t count = x.size();
  size_t j = 0;
#if defined(__SSE2__) && !defined(ARCVANE_SCALAR_LAYOUT)
  const __m128d ppx = _mm_set1_pd(px), ppy = _mm_set1_pd(py), zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
  __m128d sx01 = zero, sx23 = zero, sy01 = zero, sy23 = zero;
  auto lanes = [&](size_t at, __m128d& accX, __m128d& accY) {
    __m128d dx = _mm_sub_pd(ppx, _mm_loadu_pd(&x[at]));
    __m128d dy = _mm_sub_pd(ppy, _mm_loadu_pd(&y[at]));
    __m128d d2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    __m128d inv = _mm_and_pd(_mm_cmpgt_pd(d2, zero), _mm_div_pd(one, _mm_sqrt_pd(d2)));
    accX = _mm_add_pd(accX, _mm_mul_pd(dx, inv));
    accY = _mm_add_pd(accY, _mm_mul_pd(dy, inv));
  };
  for (; j + 4 <= count; j += 4) {
    lanes(j, sx01, sy01);
    lanes(j + 2, sx23, sy23);
  }
  _mm_storeu_pd(&sx[0], sx01);
  _mm_storeu_pd(&sx[2], sx23);
  _mm_storeu_pd(&sy[0], sy01);
  _mm_storeu_pd(&sy[2], sy23);
#else
  for (; j + 4 <= count; j += 4)
    for (size_t l = 0; l < 4; ++l) addRepulsion(px, py, x[j + l], y[j + l], sx[l], sy[l]);
#endif
  for (size_t l = 0; j < count; ++j, ++l) addRepulsion(px, py, x[j], y[j], sx[l], sy[l]);
  rx = (sx[0] + sx[1]) + (sx[2] + sx[3]);
  ry = (sy[0] + sy[1]) + (sy[2] + sy[3]);
}

// Sweeps over the points: each moves to the minimum of its energy's majorising function, the
// weighted mean of its linked points plus its repulsion over its total attraction.
void relax(const Linked& part, std::vector<double>& x, std::vector<double>& y) {
  const size_t count = x.size();
  double sumX = 0, sumY = 0;
  for (size_t k = 0; k < count; ++k) {
    sumX += x[k];
    sumY += y[k];
  }
  const double others = static_cast<double>(count - 1);
  const double n = static_cast<double>(count);
  const int sweeps = static_cast<int>(std::min(kMostSweeps, std::max(kFewestSweeps, kPairBudget / (n * n))));
  for (int sweep = 0; sweep < sweeps; ++sweep)
    for (size_t k = 0; k < count; ++k) {
      double ax = 0, ay = 0;
      for (size_t l = part.start[k]; l < part.start[k + 1]; ++l) {
        const Link& link = part.links[l];
        ax += link.strength * x[link.to];
        ay += link.strength * y[link.to];
      }
      ax += part.background * (sumX - x[k]);
      ay += part.background * (sumY - y[k]);
      double rx, ry;
      repulsion(x[k], y[k], x, y, rx, ry);
      double weight = part.strengthSum[k] + part.background * others;
      double nx = (ax + rx) / weight;
      double ny = (ay + ry) / weight;
      sumX += nx - x[k];
      sumY += ny - y[k];
      x[k] = nx;
      y[k] = ny;
    }
}

// Moves the points' centre to 0 and turns them so that their widest spread lies along x.
void centreAndTurn(std::vector<double>& x, std::vector<double>& y) {
  const size_t count = x.size();
  double mx = 0, my = 0;
  for (size_t k = 0; k < count; ++k) {
    mx += x[k];
    my += y[k];
  }
  mx /= static_cast<double>(count);
  my /= static_cast<double>(count);
  double sxx = 0, syy = 0, sxy = 0;
  for (size_t k = 0; k < count; ++k) {
    x[k] -= mx;
    y[k] -= my;
    sxx += x[k] * x[k];
    syy += y[k] * y[k];
    sxy += x[k] * y[k];
  }
  // The eigenvector of the larger eigenvalue of the 2 x 2 scatter matrix.
  double half = (sxx - syy) / 2;
  double larger = (sxx + syy) / 2 + std::sqrt(half * half + sxy * sxy);
  double ex = sxy, ey = larger - sxx;
  if (sxx >= syy) {
    ex = larger - syy;
    ey = sxy;
  }
  double length = std::sqrt(ex * ex + ey * ey);
  if (length == 0) return;
  ex /= length;
  ey /= length;
  if (ex < 0 || (ex == 0 && ey < 0)) {
    ex = -ex;
    ey = -ey;
  }
  for (size_t k = 0; k < count; ++k) {
    double px = x[k], py = y[k];
    x[k] = px * ex + py * ey;
    y[k] = -px * ey + py * ex;
  }
}

}  // namespace

std::vector<Point> layoutPoints(const WeightedGraph& graph, const std::vector<int32_t>& clusters) {
  std::vector<Point> points(static_cast<size_t>(graph.vertices));
  if (graph.vertices < 2) return points;

  Linked part = linkedPart(graph);
  double farthest = 0;
  if (!part.vertex.empty()) {
    std::vector<double> x, y;
    startPoints(part, clusters, x, y);
    relax(part, x, y);
    centreAndTurn(x, y);
    for (size_t k = 0; k < x.size(); ++k) {
      points[part.vertex[k]] = {x[k], y[k]};
      farthest = std::max(farthest, std::sqrt(x[k] * x[k] + y[k] * y[k]));
    }
  }

  std::vector<int32_t> alone;
  std::vector<char> linked(points.size(), 0);
  for (int32_t v : part.vertex) linked[v] = 1;
  for (int32_t v = 0; v < graph.vertices; ++v)
    if (!linked[v]) alone.push_back(v);
  const double radius = farthest > 0 ? kRing * farthest : 1;
  for (size_t k = 0; k < alone.size(); ++k) {
    CosSin turn = exactCosSin(2 * kPi * static_cast<double>(k) / static_cast<double>(alone.size()));
    points[alone[k]] = {radius * turn.cos, radius * turn.sin};
  }

  double extent = 0;
  for (const Point& p : points) extent = std::max({extent, p.x < 0 ? -p.x : p.x, p.y < 0 ? -p.y : p.y});
  if (extent > 0)
    for (Point& p : points) {
      p.x /= extent;
      p.y /= extent;
    }
  return points;
}

}  // namespace av::maps
