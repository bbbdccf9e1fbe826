// The Leiden algorithm on modularity (resolution 1) for weighted graphs: local moving of vertices
// from a queue, refinement of each cluster into well-connected parts, aggregation on the refined
// partition with the unrefined one as its start, repeated until the partition no longer changes.
#include <algorithm>
#include <numeric>

#include "maps/exact_math.h"
#include "maps/weighted_graph.h"

namespace av::maps {

namespace {

constexpr uint64_t kSeed = 20190326;
// The randomness of the refinement: a part is chosen with a probability that grows as
// exp(gain / kRandomness), gain in modularity.
constexpr double kRandomness = 0.01;
// Iterations of the whole algorithm at most, should the partition keep changing.
constexpr int kMostIterations = 50;
// The algorithm runs from several seeds and keeps the partition of highest modularity: 10 runs on
// graphs of up to 200,000 edges and vertices, fewer on larger ones (4 at 500,000 edges).
constexpr double kMostStarts = 10;
constexpr double kStartBudget = 2e6;

// One level of the aggregation: the graph in adjacency lists (each edge in both lists, no loops),
// with each vertex's weight the sum of the weighted degrees of the original vertices it stands for.
struct Level {
  int32_t n = 0;
  std::vector<int64_t> start;  // n + 1 offsets into target and weight
  std::vector<int32_t> target;
  std::vector<int64_t> weight;
  std::vector<int64_t> strength;
};

// Edges without weight and loops, which the graph's contract rules out, are left out.
bool counts(const Edge& e) { return e.weight > 0 && e.a != e.b; }

Level levelOf(const WeightedGraph& graph) {
  Level level;
  level.n = graph.vertices;
  std::vector<int64_t> degree(static_cast<size_t>(graph.vertices) + 1, 0);
  for (const Edge& e : graph.edges) {
    if (!counts(e)) continue;
    ++degree[static_cast<size_t>(e.a)];
    ++degree[static_cast<size_t>(e.b)];
  }
  level.start.assign(static_cast<size_t>(graph.vertices) + 1, 0);
  for (int32_t v = 0; v < graph.vertices; ++v) level.start[v + 1] = level.start[v] + degree[v];
  level.target.resize(static_cast<size_t>(level.start.back()));
  level.weight.resize(level.target.size());
  level.strength.assign(static_cast<size_t>(graph.vertices), 0);
  std::vector<int64_t> fill(level.start.begin(), level.start.end() - 1);
  for (const Edge& e : graph.edges) {
    if (!counts(e)) continue;
    level.target[fill[e.a]] = e.b;
    level.weight[fill[e.a]++] = e.weight;
    level.target[fill[e.b]] = e.a;
    level.weight[fill[e.b]++] = e.weight;
    level.strength[e.a] += e.weight;
    level.strength[e.b] += e.weight;
  }
  return level;
}

// Sums of edge weights from one vertex to each cluster it touches, kept in a dense array that is
// cleared through the list of clusters touched.
class NeighbourWeights {
 public:
  explicit NeighbourWeights(int32_t n) : sum_(static_cast<size_t>(n), 0) {}

  void add(int32_t cluster, int64_t w) {
    if (sum_[cluster] == 0) touched_.push_back(cluster);
    sum_[cluster] += w;
  }
  int64_t of(int32_t cluster) const { return sum_[cluster]; }
  const std::vector<int32_t>& touched() const { return touched_; }
  void clear() {
    for (int32_t c : touched_) sum_[c] = 0;
    touched_.clear();
  }

 private:
  std::vector<int64_t> sum_;
  std::vector<int32_t> touched_;
};

std::vector<int32_t> shuffled(std::vector<int32_t> items, Random& random) {
  for (size_t k = items.size(); k > 1; --k) {
    size_t j = static_cast<size_t>(random.below(static_cast<int32_t>(k)));
    std::swap(items[k - 1], items[j]);
  }
  return items;
}

// Moves single vertices to the cluster of largest gain until no move gains. Cluster numbers are
// below level.n.
void moveNodes(const Level& level, std::vector<int32_t>& cluster, double twoM, Random& random) {
  const int32_t n = level.n;
  std::vector<int64_t> clusterWeight(static_cast<size_t>(n), 0);
  std::vector<int32_t> clusterSize(static_cast<size_t>(n), 0);
  for (int32_t v = 0; v < n; ++v) {
    clusterWeight[cluster[v]] += level.strength[v];
    ++clusterSize[cluster[v]];
  }
  std::vector<int32_t> empty;
  for (int32_t c = n - 1; c >= 0; --c)
    if (clusterSize[c] == 0) empty.push_back(c);

  std::vector<int32_t> all(static_cast<size_t>(n));
  std::iota(all.begin(), all.end(), 0);
  std::vector<int32_t> queue = shuffled(std::move(all), random);
  std::vector<char> queued(static_cast<size_t>(n), 1);
  size_t head = 0;
  size_t waiting = queue.size();
  NeighbourWeights toCluster(n);
  while (waiting > 0) {
    int32_t v = queue[head];
    head = head + 1 == queue.size() ? 0 : head + 1;
    --waiting;
    queued[v] = 0;

    int32_t own = cluster[v];
    for (int64_t k = level.start[v]; k < level.start[v + 1]; ++k)
      toCluster.add(cluster[level.target[k]], level.weight[k]);
    const double kv = static_cast<double>(level.strength[v]);
    clusterWeight[own] -= level.strength[v];
    --clusterSize[own];
    if (clusterSize[own] == 0) empty.push_back(own);

    int32_t best = own;
    double bestGain = static_cast<double>(toCluster.of(own)) -
                      kv * static_cast<double>(clusterWeight[own]) / twoM;
    for (int32_t c : toCluster.touched()) {
      double gain = static_cast<double>(toCluster.of(c)) - kv * static_cast<double>(clusterWeight[c]) / twoM;
      if (gain > bestGain) {
        best = c;
        bestGain = gain;
      }
    }
    if (bestGain < 0) best = empty.back();  // alone, the vertex gains 0

    if (best == empty.back()) empty.pop_back();
    clusterWeight[best] += level.strength[v];
    ++clusterSize[best];
    cluster[v] = best;
    if (best != own) {
      for (int64_t k = level.start[v]; k < level.start[v + 1]; ++k) {
        int32_t u = level.target[k];
        if (!queued[u] && cluster[u] != best) {
          queued[u] = 1;
          queue[(head + waiting) % queue.size()] = u;
          ++waiting;
        }
      }
    }
    toCluster.clear();
  }
}

// Splits each cluster into parts: starting from single vertices, a well-connected vertex that is
// still alone joins a well-connected part of its cluster, chosen at random with a probability that
// grows with the gain. Returns the part of each vertex (numbers below level.n).
std::vector<int32_t> refine(const Level& level, const std::vector<int32_t>& cluster, double twoM,
                            Random& random) {
  const int32_t n = level.n;
  std::vector<int64_t> clusterWeight(static_cast<size_t>(n), 0);
  for (int32_t v = 0; v < n; ++v) clusterWeight[cluster[v]] += level.strength[v];

  std::vector<int32_t> part(static_cast<size_t>(n));
  std::iota(part.begin(), part.end(), 0);
  std::vector<int64_t> partWeight(level.strength);
  std::vector<int32_t> partSize(static_cast<size_t>(n), 1);
  // The weight of the edges from each part to the rest of its cluster.
  std::vector<int64_t> partOut(static_cast<size_t>(n), 0);
  for (int32_t v = 0; v < n; ++v)
    for (int64_t k = level.start[v]; k < level.start[v + 1]; ++k)
      if (cluster[level.target[k]] == cluster[v]) partOut[v] += level.weight[k];

  std::vector<int32_t> all(static_cast<size_t>(n));
  std::iota(all.begin(), all.end(), 0);
  std::vector<int32_t> order = shuffled(std::move(all), random);
  NeighbourWeights toPart(n);
  std::vector<int32_t> candidates;
  std::vector<double> gains;
  for (int32_t v : order) {
    if (partSize[part[v]] != 1) continue;
    const double kv = static_cast<double>(level.strength[v]);
    const double clusterTotal = static_cast<double>(clusterWeight[cluster[v]]);
    if (static_cast<double>(partOut[v]) < kv * (clusterTotal - kv) / twoM) continue;

    for (int64_t k = level.start[v]; k < level.start[v + 1]; ++k) {
      int32_t u = level.target[k];
      if (cluster[u] == cluster[v] && part[u] != part[v]) toPart.add(part[u], level.weight[k]);
    }
    candidates.assign(1, part[v]);
    gains.assign(1, 0.0);
    double bestGain = 0;
    for (int32_t p : toPart.touched()) {
      const double pw = static_cast<double>(partWeight[p]);
      if (static_cast<double>(partOut[p]) < pw * (clusterTotal - pw) / twoM) continue;
      double gain = (static_cast<double>(toPart.of(p)) - kv * pw / twoM) / twoM;
      if (gain < 0) continue;
      candidates.push_back(p);
      gains.push_back(gain);
      bestGain = std::max(bestGain, gain);
    }
    int32_t chosen = candidates[0];
    if (candidates.size() > 1) {
      double total = 0;
      for (double& g : gains) {
        g = exactExp((g - bestGain) / kRandomness);
        total += g;
      }
      double pick = random.unit() * total;
      size_t k = 0;
      while (k + 1 < gains.size() && pick >= gains[k]) pick -= gains[k++];
      chosen = candidates[k];
    }
    if (chosen != part[v]) {
      partOut[chosen] += partOut[v] - 2 * toPart.of(chosen);
      partWeight[chosen] += level.strength[v];
      ++partSize[chosen];
      partSize[part[v]] = 0;
      part[v] = chosen;
    }
    toPart.clear();
  }
  return part;
}

// Numbers the distinct values 0.. in the order of their first vertex; returns how many there are.
int32_t renumber(std::vector<int32_t>& labels) {
  std::vector<int32_t> code(labels.size(), -1);
  int32_t next = 0;
  for (int32_t& l : labels) {
    if (code[l] < 0) code[l] = next++;
    l = code[l];
  }
  return next;
}

// The graph of the parts (numbered 0 .. parts-1): one vertex per part, edges between parts summed.
Level aggregate(const Level& level, const std::vector<int32_t>& part, int32_t parts) {
  std::vector<std::vector<int32_t>> members(static_cast<size_t>(parts));
  for (int32_t v = 0; v < level.n; ++v) members[part[v]].push_back(v);
  Level next;
  next.n = parts;
  next.start.assign(1, 0);
  next.strength.assign(static_cast<size_t>(parts), 0);
  NeighbourWeights toPart(parts);
  for (int32_t p = 0; p < parts; ++p) {
    for (int32_t v : members[p]) {
      next.strength[p] += level.strength[v];
      for (int64_t k = level.start[v]; k < level.start[v + 1]; ++k) {
        int32_t q = part[level.target[k]];
        if (q != p) toPart.add(q, level.weight[k]);
      }
    }
    for (int32_t q : toPart.touched()) {
      next.target.push_back(q);
      next.weight.push_back(toPart.of(q));
    }
    next.start.push_back(static_cast<int64_t>(next.target.size()));
    toPart.clear();
  }
  return next;
}

// One iteration of the algorithm from the given partition of the original vertices.
void iterate(const Level& original, std::vector<int32_t>& membership, double twoM, Random& random) {
  Level level = original;
  std::vector<int32_t> cluster = membership;
  renumber(cluster);
  std::vector<int32_t> vertexOf(static_cast<size_t>(original.n));  // original vertex -> level vertex
  std::iota(vertexOf.begin(), vertexOf.end(), 0);
  for (;;) {
    moveNodes(level, cluster, twoM, random);
    int32_t clusters = renumber(cluster);
    if (clusters == level.n) break;
    std::vector<int32_t> part = refine(level, cluster, twoM, random);
    int32_t parts = renumber(part);
    if (parts == level.n) break;  // nothing merged: aggregation would give the same graph
    std::vector<int32_t> nextCluster(static_cast<size_t>(parts));
    for (int32_t v = 0; v < level.n; ++v) nextCluster[part[v]] = cluster[v];
    for (int32_t& x : vertexOf) x = part[x];
    level = aggregate(level, part, parts);
    cluster = std::move(nextCluster);
  }
  for (int32_t v = 0; v < original.n; ++v) membership[v] = cluster[vertexOf[v]];
  renumber(membership);
}

// Numbers the clusters from 1 by decreasing size, ties by the smallest vertex they hold.
std::vector<int32_t> numberBySize(std::vector<int32_t> membership) {
  int32_t clusters = renumber(membership);  // first vertex order: smallest vertex first
  std::vector<int32_t> size(static_cast<size_t>(clusters), 0);
  for (int32_t c : membership) ++size[c];
  std::vector<int32_t> order(static_cast<size_t>(clusters));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return size[a] > size[b]; });
  std::vector<int32_t> number(static_cast<size_t>(clusters));
  for (int32_t k = 0; k < clusters; ++k) number[order[k]] = k + 1;
  for (int32_t& c : membership) c = number[c];
  return membership;
}

}  // namespace

std::vector<int32_t> leidenClusters(const WeightedGraph& graph) {
  std::vector<int32_t> best(static_cast<size_t>(graph.vertices));
  std::iota(best.begin(), best.end(), 0);
  Level level = levelOf(graph);
  int64_t total = 0;
  for (int64_t s : level.strength) total += s;
  if (total > 0) {
    const double twoM = static_cast<double>(total);
    const double work = static_cast<double>(graph.edges.size()) + graph.vertices;
    const int starts = static_cast<int>(std::min(kMostStarts, std::max(1.0, kStartBudget / work)));
    double bestQuality = 0;
    for (int start = 0; start < starts; ++start) {
      Random random(kSeed + static_cast<uint64_t>(start));
      std::vector<int32_t> membership(static_cast<size_t>(graph.vertices));
      std::iota(membership.begin(), membership.end(), 0);
      for (int k = 0; k < kMostIterations; ++k) {
        std::vector<int32_t> before = membership;
        iterate(level, membership, twoM, random);
        if (membership == before) break;
      }
      double quality = modularity(graph, membership);
      if (start == 0 || quality > bestQuality) {
        best = std::move(membership);
        bestQuality = quality;
      }
    }
  }
  return numberBySize(std::move(best));
}

double modularity(const WeightedGraph& graph, const std::vector<int32_t>& clusters) {
  std::vector<int32_t> label(clusters);
  std::vector<int32_t> sorted(clusters);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (int32_t& l : label)
    l = static_cast<int32_t>(std::lower_bound(sorted.begin(), sorted.end(), l) - sorted.begin());
  std::vector<int64_t> inside(sorted.size(), 0);
  std::vector<int64_t> strength(sorted.size(), 0);
  int64_t m = 0;
  for (const Edge& e : graph.edges) {
    if (!counts(e)) continue;
    m += e.weight;
    strength[label[e.a]] += e.weight;
    strength[label[e.b]] += e.weight;
    if (label[e.a] == label[e.b]) inside[label[e.a]] += e.weight;
  }
  if (m == 0) return 0;
  const double mm = static_cast<double>(m);
  double q = 0;
  for (size_t c = 0; c < sorted.size(); ++c) {
    double share = static_cast<double>(strength[c]) / (2 * mm);
    q += static_cast<double>(inside[c]) / mm - share * share;
  }
  return q;
}

}  // namespace av::maps
