// Benchmark of the table store on a synthetic cited-reference table. Each figure is printed as a
// ratio to a baseline measured in the same run on the same data:
//   append N rows and close          vs  the same record bytes written with one buffered fwrite loop
//   scan all rows reading one field  vs  reading the table file with fread in 1 MB blocks
//   DBCREATEINDEX on the 254-byte cr vs  std::sort of the same (key, record number) pairs in memory
//   DBSEEK of every row's key        vs  std::lower_bound of the same keys in the sorted pairs
//   peak memory while indexing       vs  N x (key width + 16) bytes + 64 MB
//
// Usage: store_bench [rows] [--dir scratch-dir] [--keep]   (rows default to 1,000,000)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tablestore/host.h"
#include "tablestore/store.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The cited-reference schema: nr C 8, cr C 254, rau C 254, rpy N 5, journalcr C 40, doi C 120,
// count N 3, nnr N 8; a record of 1 + 692 = 693 bytes.
struct FieldDef {
  const char* name;
  char type;
  int width;
};
const FieldDef kFields[] = {{"nr", 'C', 8},          {"cr", 'C', 254},  {"rau", 'C', 254}, {"rpy", 'N', 5},
                            {"journalcr", 'C', 40},  {"doi", 'C', 120}, {"count", 'N', 3}, {"nnr", 'N', 8}};
constexpr int kRecordSize = 693;
constexpr int kKeyWidth = 254;

struct Reference {
  std::string cr, rau, journal, doi;
  int year;
};

// Distinct references shaped like Web of Science ones: "SURNAME AB, 1999, JOURNAL, V12, P345, DOI ...".
std::vector<Reference> makePool(size_t n) {
  static const char* syllables[] = {"KA", "MO", "RI", "SEN", "TO", "BER", "LI", "WANG", "ZH", "AN",
                                    "SCH", "MID", "T", "GAR", "CIA", "O", "NEL", "SON", "DU", "PONT"};
  std::mt19937_64 rng(42);
  std::vector<std::string> journals;
  for (int j = 0; j < 400; ++j) {
    std::string name;
    int words = 1 + int(rng() % 4);
    for (int w = 0; w < words; ++w) {
      if (w) name += ' ';
      for (int s = 0, k = 2 + int(rng() % 3); s < k; ++s) name += syllables[rng() % 20];
    }
    journals.push_back(name.substr(0, 40));
  }
  std::vector<Reference> pool(n);
  for (size_t i = 0; i < n; ++i) {
    Reference& r = pool[i];
    for (int s = 0, k = 2 + int(rng() % 3); s < k; ++s) r.rau += syllables[rng() % 20];
    r.rau += ' ';
    r.rau += char('A' + rng() % 26);
    if (rng() % 2) r.rau += char('A' + rng() % 26);
    r.year = 1950 + int(rng() % 72);
    r.journal = journals[rng() % journals.size()];
    if (rng() % 2) r.doi = "10." + std::to_string(1000 + rng() % 9000) + "/" + std::to_string(rng());
    r.cr = r.rau + ", " + std::to_string(r.year) + ", " + r.journal + ", V" + std::to_string(1 + rng() % 300) +
           ", P" + std::to_string(1 + rng() % 3000) + (r.doi.empty() ? "" : ", DOI " + r.doi);
    r.cr = r.cr.substr(0, kKeyWidth);
  }
  return pool;
}

// Row r (1-based) cites pool entry refOf(r); about 25 rows per citing record.
size_t refOf(uint64_t r, size_t poolSize) { return size_t((r * 0x9E3779B97F4A7C15ULL) >> 17) % poolSize; }
int64_t recordOf(uint64_t r) { return int64_t(r / 25 + 1); }

std::string padded(const std::string& s, int width) {
  std::string out(s.substr(0, size_t(width)));
  out.resize(size_t(width), ' ');
  return out;
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

bool resetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

void putNumber(char* at, int width, int64_t v) {
  std::string s = std::to_string(v);
  std::memset(at, ' ', size_t(width));
  std::memcpy(at + width - int(s.size()), s.data(), s.size());
}

void putText(char* at, int width, const std::string& s) {
  std::memset(at, ' ', size_t(width));
  std::memcpy(at, s.data(), std::min(s.size(), size_t(width)));
}

struct Figure {
  std::string name;
  double store, baseline, target;
  const char* unit;
};

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = 1000000;
  std::filesystem::path dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else rows = std::atoll(a.c_str());
  }
  if (rows < 1) {
    std::fprintf(stderr, "usage: store_bench [rows] [--dir scratch-dir] [--keep]\n");
    return 2;
  }
  if (dir.empty())
    dir = std::filesystem::temp_directory_path() / ("arcvane-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  av::installStoreHost(av::hostAnswering([](const av::StoreError& e) -> av::ErrorChoice {
    std::fprintf(stderr, "store error: %s\n", e.message().c_str());
    std::exit(1);
  }));

  std::printf("store_bench: %lld rows of %d bytes in %s\n", static_cast<long long>(rows), kRecordSize,
              dir.string().c_str());
  const std::vector<Reference> pool = makePool(size_t(std::max<int64_t>(1, rows / 3)));
  std::vector<Figure> figures;

  // Append N rows and close.
  av::DBCREATE("temp");
  for (const FieldDef& f : kFields) {
    av::DBAPPEND();
    av::FIELDPUT("FIELD_NAME", f.name);
    av::FIELDPUT("FIELD_TYPE", std::string(1, f.type));
    av::FIELDPUT("FIELD_LEN", av::Number(f.width));
    av::FIELDPUT("FIELD_DEC", av::Number(0));
  }
  av::DBCLOSEALL();
  av::DBCREATE("crb", "temp");
  int pos[8];
  for (int k = 0; k < 8; ++k) pos[k] = av::FIELDPOS(kFields[k].name);
  auto t = Clock::now();
  for (int64_t r = 1; r <= rows; ++r) {
    const Reference& ref = pool[refOf(uint64_t(r), pool.size())];
    av::DBAPPEND();
    av::FIELDPUT(pos[0], "n" + std::to_string(recordOf(uint64_t(r))));
    av::FIELDPUT(pos[1], ref.cr);
    av::FIELDPUT(pos[2], ref.rau);
    av::FIELDPUT(pos[3], av::Number(ref.year));
    av::FIELDPUT(pos[4], ref.journal);
    av::FIELDPUT(pos[5], ref.doi);
    av::FIELDPUT(pos[6], av::Number(int64_t(r % 1000)));
    av::FIELDPUT(pos[7], av::Number(recordOf(uint64_t(r))));
  }
  av::DBCLOSEALL();
  double storeAppend = secondsSince(t);

  t = Clock::now();
  {
    std::FILE* f = std::fopen("base.dbf", "wb");
    std::vector<char> header(32 + 32 * 8 + 2, 0);
    std::fwrite(header.data(), 1, header.size(), f);
    char rec[kRecordSize];
    for (int64_t r = 1; r <= rows; ++r) {
      const Reference& ref = pool[refOf(uint64_t(r), pool.size())];
      rec[0] = ' ';
      putText(rec + 1, 8, "n" + std::to_string(recordOf(uint64_t(r))));
      putText(rec + 9, 254, ref.cr);
      putText(rec + 263, 254, ref.rau);
      putNumber(rec + 517, 5, ref.year);
      putText(rec + 522, 40, ref.journal);
      putText(rec + 562, 120, ref.doi);
      putNumber(rec + 682, 3, r % 1000);
      putNumber(rec + 685, 8, recordOf(uint64_t(r)));
      std::fwrite(rec, 1, kRecordSize, f);
    }
    std::fputc(0x1A, f);
    std::fclose(f);
  }
  double baseAppend = secondsSince(t);
  std::filesystem::remove("base.dbf");
  figures.push_back({"append N rows and close", storeAppend, baseAppend, 1.5, "s"});

  // Scan all rows reading one field.
  av::DBUSEAREA("crb");
  if (av::RECCOUNT().asInt() != rows) std::fprintf(stderr, "warning: table holds %lld rows\n", static_cast<long long>(av::RECCOUNT().asInt()));
  const int crPos = av::FIELDPOS("cr");
  // A scan is short: both sides take the best of three passes.
  uint64_t sum = 0;
  double storeScan = 1e30, baseScan = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    t = Clock::now();
    av::DBGOTOP();
    while (!av::DBEOF()) {
      std::string_view v = av::FIELDVIEW(crPos);
      sum += uint8_t(v[0]);
      av::DBSKIP(1);
    }
    storeScan = std::min(storeScan, secondsSince(t));
    t = Clock::now();
    std::FILE* f = std::fopen("crb.dbf", "rb");
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sum += uint8_t(buf[n - 1]);
    std::fclose(f);
    baseScan = std::min(baseScan, secondsSince(t));
  }
  figures.push_back({"scan all rows reading one field", storeScan, baseScan, 1.5, "s"});

  // DBCREATEINDEX on cr, with the peak memory it takes.
  bool peakReset = resetPeakMemory();
  long rssBefore = statusKb("VmRSS");
  t = Clock::now();
  av::DBCREATEINDEX("crb", "cr", [crPos] { return av::FIELDTEXT(crPos); });
  double storeIndex = secondsSince(t);
  long peak = statusKb("VmHWM");
  double indexPeakMb = (peakReset ? peak - rssBefore : peak) / 1024.0;

  // DBSEEK of every row's key, in row order.
  std::string key;
  int64_t misses = 0;
  t = Clock::now();
  for (int64_t r = 1; r <= rows; ++r) {
    key = padded(pool[refOf(uint64_t(r), pool.size())].cr, kKeyWidth);
    if (!av::DBSEEK(key)) ++misses;
  }
  double storeSeek = secondsSince(t);
  av::DBCLOSEALL();

  // Baselines: the same (key, record number) pairs sorted and searched in memory.
  std::vector<std::pair<std::string, uint32_t>> pairs;
  pairs.reserve(size_t(rows));
  for (int64_t r = 1; r <= rows; ++r) pairs.emplace_back(padded(pool[refOf(uint64_t(r), pool.size())].cr, kKeyWidth), uint32_t(r));
  t = Clock::now();
  std::sort(pairs.begin(), pairs.end());
  double baseIndex = secondsSince(t);
  int64_t baseMisses = 0;
  t = Clock::now();
  for (int64_t r = 1; r <= rows; ++r) {
    key = padded(pool[refOf(uint64_t(r), pool.size())].cr, kKeyWidth);
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(key, uint32_t(0)));
    if (it == pairs.end() || it->first != key) ++baseMisses;
  }
  double baseSeek = secondsSince(t);
  figures.push_back({"DBCREATEINDEX on cr (254 bytes)", storeIndex, baseIndex, 2.5, "s"});
  figures.push_back({"DBSEEK of every row's key", storeSeek, baseSeek, 3.0, "s"});
  double boundMb = (double(rows) * (kKeyWidth + 16) + 64.0 * 1024 * 1024) / (1024.0 * 1024.0);
  figures.push_back({peakReset ? "peak memory while indexing (growth)" : "peak memory of the process", indexPeakMb,
                     boundMb, 1.0, "MB"});

  std::printf("%-38s %12s %12s %8s %8s\n", "figure", "store", "baseline", "ratio", "target");
  bool allMet = true;
  for (const Figure& f : figures) {
    double ratio = f.baseline > 0 ? f.store / f.baseline : 0;
    bool met = ratio <= f.target;
    allMet = allMet && met;
    std::printf("%-38s %10.3f%-2s %10.3f%-2s %7.2fx %7.1fx %s\n", f.name.c_str(), f.store, f.unit, f.baseline, f.unit,
                ratio, f.target, met ? "" : "MISSED");
  }
  if (misses || baseMisses)
    std::printf("warning: %lld store seeks and %lld baseline searches found nothing\n", static_cast<long long>(misses),
                static_cast<long long>(baseMisses));
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sum));

  std::filesystem::current_path(dir.parent_path());
  if (!keep) std::filesystem::remove_all(dir);
  return allMet && misses == 0 ? 0 : 1;
}
