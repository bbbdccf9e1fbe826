// Benchmark of the report: reads the tables and networks of a finished run in the given folder as
// the run's last step does, renders the page, and prints the seconds of both and the page's bytes
// (the page is not written). Compare the seconds with the run's wall time (bench/run_bench.py
// prints the report's phase too).
//
// Usage: report_bench FOLDER
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "report/report.h"
#include "tablestore/error.h"
#include "tablestore/host.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_bench FOLDER\n");
    return 2;
  }
  std::filesystem::current_path(argv[1]);
  av::installStoreHost(av::hostAnswering([](const av::StoreError& e) -> av::ErrorChoice {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    std::exit(1);
  }));
  const Clock::time_point start = Clock::now();
  av::RunRecord run;
  run.withinSet.made = true;  // so that lcsdoi.net is read, as after a run
  const av::ReportData data = av::gatherReport(run);
  const double gathered = secondsSince(start);
  const Clock::time_point renderStart = Clock::now();
  const av::Text page = av::renderReport(data);
  const double rendered = secondsSince(renderStart);
  std::printf("records %lld: gathered in %.2f s, rendered in %.3f s, page %zu bytes\n",
              static_cast<long long>(data.records), gathered, rendered, page.size());
  return 0;
}
