// Reads a Pajek network with weights (the file named by the argument) and prints its modularity
// under the maps' clusters, then one line per vertex: number, cluster, x and y of the layout.
// Numbers are printed in their shortest exact form, so the output is the same wherever the bits are.
// With --time, the seconds each step took go to standard error.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "maps/weighted_graph.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

std::string shortest(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

bool startsWithWord(const std::string& line, const char* word) {
  if (line.size() < std::strlen(word)) return false;
  for (size_t k = 0; word[k]; ++k) {
    char c = line[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

bool readPajek(const char* path, av::maps::WeightedGraph& graph) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool inEdges = false;
  std::map<std::pair<int32_t, int32_t>, int64_t> weights;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (startsWithWord(line, "*vertices")) {
      graph.vertices = static_cast<int32_t>(std::stol(line.substr(9)));
      inEdges = false;
    } else if (startsWithWord(line, "*edges") || startsWithWord(line, "*arcs")) {
      inEdges = true;
    } else if (inEdges) {
      std::istringstream fields(line);
      long a = 0, b = 0;
      double w = 1;
      if (!(fields >> a >> b)) continue;
      fields >> w;
      if (a == b || a < 1 || b < 1 || a > graph.vertices || b > graph.vertices) continue;
      auto key = std::make_pair(static_cast<int32_t>(std::min(a, b) - 1), static_cast<int32_t>(std::max(a, b) - 1));
      weights[key] += static_cast<int64_t>(w + 0.5);
    }
  }
  for (const auto& [pair, w] : weights)
    if (w > 0) graph.edges.push_back({pair.first, pair.second, w});
  return true;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cluster_tool NETWORK.net [--time]\n");
    return 2;
  }
  bool timed = argc > 2 && std::strcmp(argv[2], "--time") == 0;
  av::maps::WeightedGraph graph;
  if (!readPajek(argv[1], graph)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<int32_t> clusters = av::maps::leidenClusters(graph);
  double clustering = since(start);
  start = std::chrono::steady_clock::now();
  std::vector<av::maps::Point> points = av::maps::layoutPoints(graph, clusters);
  double layout = since(start);
  if (timed) std::fprintf(stderr, "clusters %.3f s, layout %.3f s\n", clustering, layout);
  std::string out = "modularity " + shortest(av::maps::modularity(graph, clusters)) + "\n";
  for (size_t v = 0; v < clusters.size(); ++v)
    out += std::to_string(v + 1) + " " + std::to_string(clusters[v]) + " " + shortest(points[v].x) + " " +
           shortest(points[v].y) + "\n";
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on Linux: no CR before each LF
#endif
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
