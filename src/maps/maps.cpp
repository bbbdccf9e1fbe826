// The maps phase: the items of every map counted from the records' item sets, the kept items
// clustered and laid out, and the three files of each map written into maps/.
#include "maps/maps.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <vector>

#include "maps/item_counts.h"
#include "maps/map_files.h"
#include "maps/record_items.h"
#include "run/console.h"
#include "run/pass_beside.h"
#include "run/trace.h"
#include "tablestore/file_errors.h"
#include "tablestore/files.h"
#include "tablestore/host.h"
#include "tablestore/memory_budget.h"
#include "tablestore/store.h"
#include "tablestore/workers.h"

namespace av::maps {
namespace {

constexpr std::string_view kFolder = "maps";

struct MapKind {
  const char* name;
  const char* title;
  const char* countName;
  int64_t floor;  // the smallest minimum
};

constexpr MapKind kCocitation{"cocitation", "Co-citation of the cited references", "citations", 2};
constexpr MapKind kCoupling{"coupling", "Bibliographic coupling of the records", "times cited", 0};
constexpr MapKind kCoauthors{"coauthors", "Co-authorship of the authors", "documents", 2};
constexpr MapKind kCountries{"countries", "Co-authorship of the countries", "documents", 1};
constexpr MapKind kKeywords{"keywords", "Co-occurrence of the keywords", "occurrences", 2};

// The parts into which the first reading of a source splits its hashes, so that those of one part
// (8 bytes for each of about `occurrences`, twice while they grow) fit a quarter of the budget, 16 MB at least.
int partsFor(int64_t occurrences) {
  const uint64_t room = std::max<uint64_t>(memoryBudget() / 4, 16u << 20);
  const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(occurrences, 0)) * 16;
  return static_cast<int>(std::min<uint64_t>(bytes / room + 1, 64));
}

MapSummary summaryOf(const MapKind& kind, CountedMap counted) {
  MapSummary map;
  map.name = kind.name;
  map.title = kind.title;
  map.countName = kind.countName;
  map.candidates = counted.candidates;
  map.minimum = counted.minimum;
  for (size_t v = 0; v < counted.labels.size(); ++v) {
    MapItem item;
    item.label = std::move(counted.labels[v]);
    item.count = counted.counts[v];
    map.items.push_back(std::move(item));
  }
  map.links = std::move(counted.links);
  return map;
}

// Clusters and positions of the kept items: arithmetic on the map's own values alone, so that it
// can run on a thread of its own.
void placeItems(MapSummary& map) {
  WeightedGraph graph;
  graph.vertices = static_cast<int32_t>(map.items.size());
  graph.edges = map.links;
  const std::vector<int32_t> clusters = leidenClusters(graph);
  const std::vector<Point> points = layoutPoints(graph, clusters);
  for (size_t v = 0; v < map.items.size(); ++v) {
    map.items[v].cluster = clusters[v];
    map.items[v].at = points[v];
    map.clusters = std::max(map.clusters, clusters[v]);
  }
}

void writeFile(const Text& name, const Text& bytes) {
  AV_CALL("writeFile");
  FERASE(name);
  const int out = createForWriting(name);
  if (out < 0) return;
  FWRITE(out, bytes);
  FCLOSE(out);
}

// The bytes of a map's three files, in the order of kExtensions.
constexpr std::array<const char*, 3> kExtensions = {".net", ".clu", ".json"};
using MapFiles = std::array<Text, 3>;

MapFiles renderFiles(const MapSummary& map) { return {pajekNetwork(map), pajekPartition(map), vosviewerJson(map)}; }

void writeMapFiles(const MapSummary& map, const MapFiles& files) {
  AV_CALL("writeMapFiles");
  for (size_t i = 0; i < files.size(); ++i) writeFile(Text(kFolder) + "/" + map.name + kExtensions[i], files[i]);
}

// Authors, countries and keywords: one exact reading of the line table where their distinct items
// fit a quarter of the budget (16 MB at least), else two (the first in parts).
std::vector<CountedMap> lineTableMaps() {
  AV_CALL("lineTableMaps");
  const size_t room = static_cast<size_t>(std::max<uint64_t>(memoryBudget() / 4, 16u << 20));
  {
    std::vector<ItemCounter> counters{ItemCounter(kCoauthors.floor, 1), ItemCounter(kCountries.floor, 1),
                                      ItemCounter(kKeywords.floor, 1)};
    for (ItemCounter& c : counters) c.countEveryItem();
    bool fits = true;
    RecordItems items;
    readLineTable([&](const RecordFields& fields) {
      if (!fits) return;
      itemsOf(fields, items);
      counters[0].collectRecord(items.authors);
      counters[1].collectRecord(items.countries);
      counters[2].collectRecord(items.keywords);
      fits = counters[0].memoryBytes() + counters[1].memoryBytes() + counters[2].memoryBytes() <= room;
    });
    if (fits) return {counters[0].finish(), counters[1].finish(), counters[2].finish()};
  }
  const int parts = partsFor(lineTableRows() * 4);
  std::vector<ItemCounter> counters{ItemCounter(kCoauthors.floor, parts), ItemCounter(kCountries.floor, parts),
                                    ItemCounter(kKeywords.floor, parts)};
  RecordItems items;
  for (int part = 0; part < parts; ++part) {
    for (ItemCounter& c : counters) c.startPart(part);
    readLineTable([&](const RecordFields& fields) {
      itemsOf(fields, items);
      counters[0].countRecord(items.authors);
      counters[1].countRecord(items.countries);
      counters[2].countRecord(items.keywords);
    });
    for (ItemCounter& c : counters) c.endPart();
  }
  for (ItemCounter& c : counters) c.chooseMinimum();
  readLineTable([&](const RecordFields& fields) {
    itemsOf(fields, items);
    counters[0].collectRecord(items.authors);
    counters[1].collectRecord(items.countries);
    counters[2].collectRecord(items.keywords);
  });
  return {counters[0].finish(), counters[1].finish(), counters[2].finish()};
}

// The records that reach the minimum of times cited, linked by the references they both cite:
// only the citations of the kept records are stored, grouped by their text.
class CouplingCounter {
 public:
  explicit CouplingCounter(const std::vector<RecordEntry>& records) : vertexOf_(records.size() + 1, -1) {
    map_.candidates = static_cast<int64_t>(records.size());
    std::vector<int64_t> counts;
    for (const RecordEntry& r : records) counts.push_back(r.timesCited);
    map_.minimum = minimumKeepingAtMost(counts, kCoupling.floor);
    std::vector<int32_t> order;
    for (size_t k = 0; k < records.size(); ++k) {
      if (records[k].timesCited >= map_.minimum) order.push_back(static_cast<int32_t>(k));
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return records[static_cast<size_t>(a)].timesCited > records[static_cast<size_t>(b)].timesCited;
    });
    for (size_t v = 0; v < order.size(); ++v) {
      const RecordEntry& r = records[static_cast<size_t>(order[v])];
      vertexOf_[static_cast<size_t>(order[v]) + 1] = static_cast<int32_t>(v);
      map_.labels.push_back(r.label);
      map_.counts.push_back(r.timesCited);
    }
  }

  void collectRecord(int64_t record, const std::vector<ItemText>& refs) {
    if (record < 1 || static_cast<size_t>(record) >= vertexOf_.size()) return;
    const int32_t v = vertexOf_[static_cast<size_t>(record)];
    if (v < 0) return;
    for (const ItemText& ref : refs) citations_.emplace_back(ref.key, v);
  }

  CountedMap finish() {
    std::sort(citations_.begin(), citations_.end());
    citations_.erase(std::unique(citations_.begin(), citations_.end()), citations_.end());
    PairCounts pairs(static_cast<int32_t>(map_.labels.size()));
    std::vector<int32_t> citing;
    for (size_t i = 0; i < citations_.size();) {
      checkInterrupt();
      citing.clear();
      size_t j = i;
      for (; j < citations_.size() && citations_[j].first == citations_[i].first; ++j) {
        citing.push_back(citations_[j].second);
      }
      pairs.addRecord(citing);
      i = j;
    }
    map_.links = pairs.links();
    citations_.clear();
    return std::move(map_);
  }

 private:
  CountedMap map_;
  std::vector<int32_t> vertexOf_;                    // by record number, from 1
  std::vector<std::pair<Text, int32_t>> citations_;  // reference text, citing vertex
};

// Co-citation and coupling: the first reading of cr counts the references, the second collects
// the kept references of every record and the references of the kept records.
std::array<CountedMap, 2> referenceMaps(const std::vector<RecordEntry>& records) {
  AV_CALL("referenceMaps");
  const int parts = partsFor(referenceRows());
  ItemCounter counter(kCocitation.floor, parts);
  for (int part = 0; part < parts; ++part) {
    counter.startPart(part);
    readCitedReferences([&](int64_t, const std::vector<ItemText>& refs) { counter.countRecord(refs); });
    counter.endPart();
  }
  counter.chooseMinimum();
  CouplingCounter coupling(records);
  readCitedReferences([&](int64_t record, const std::vector<ItemText>& refs) {
    counter.collectRecord(refs);
    coupling.collectRecord(record, refs);
  });
  return {counter.finish(), coupling.finish()};
}

// Places each map, and makes the bytes of its files, on a worker as soon as its counts are done,
// while the program's thread reads on (or at once, on it, where no core is free); waiting for them
// keeps the interrupt key in view.
class Placements {
 public:
  Placements(std::vector<MapSummary>& maps, std::vector<MapFiles>& files) : maps_(maps), files_(files) {}
  Placements(const Placements&) = delete;
  Placements& operator=(const Placements&) = delete;

  void start(size_t slot, const MapKind& kind, CountedMap counted) {
    MapSummary& map = maps_[slot];
    MapFiles& files = files_[slot];
    map = summaryOf(kind, std::move(counted));
    placing_.push_back(workers().start(WorkerKind::map, [&map, &files] {
      placeItems(map);
      files = renderFiles(map);
    }));
  }

  void finish() {
    for (Task& t : placing_) {
      while (!t.waitFor(std::chrono::milliseconds(20))) pollIfDue();
      t.join();
    }
    placing_.clear();
  }

 private:
  std::vector<MapSummary>& maps_;
  std::vector<MapFiles>& files_;
  std::vector<Task> placing_;  // each waited for when it goes
};

}  // namespace

std::vector<MapSummary> writeScienceMaps() {
  AV_CALL("writeScienceMaps");
  makeFolderForWriting(kFolder);
  DBCLOSEALL();
  DBSELECTAREA(1);
  std::vector<MapSummary> maps(5);
  std::vector<MapFiles> files(5);
  {
    Placements placements(maps, files);
    const std::vector<RecordEntry> records = readRecords();
    std::array<CountedMap, 2> fromReferences;
    // The maps of the line table, made on a thread beside the program's (or on it, in turn).
    std::vector<CountedMap> fromLines;
    if (PassBeside::worthwhile()) {
      // The line table's maps read data alone, the references' cr and core: the two run side by side.
      PassBeside lines([&fromLines] { fromLines = lineTableMaps(); }, "LINETABLEMAPS");
      fromReferences = referenceMaps(records);
      placements.start(0, kCocitation, std::move(fromReferences[0]));
      placements.start(1, kCoupling, std::move(fromReferences[1]));
      lines.finish();
    } else {
      fromReferences = referenceMaps(records);
      placements.start(0, kCocitation, std::move(fromReferences[0]));
      placements.start(1, kCoupling, std::move(fromReferences[1]));
      fromLines = lineTableMaps();
    }
    placements.start(2, kCoauthors, std::move(fromLines[0]));
    placements.start(3, kCountries, std::move(fromLines[1]));
    placements.start(4, kKeywords, std::move(fromLines[2]));
    placements.finish();
  }
  for (size_t i = 0; i < maps.size(); ++i) writeMapFiles(maps[i], files[i]);
  DBCLOSEALL();
  return maps;
}

}  // namespace av::maps
