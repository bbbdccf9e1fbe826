// Locks a table for a test in another process: opens the table named by its argument in the
// current directory, writes "locked" (or "refused") to locked.flag, waits until release.flag appears
// (at most a minute), closes the table and ends.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tablestore/host.h"
#include "tablestore/store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  av::installStoreHost(av::hostAnswering([](const av::StoreError&) { return av::ErrorChoice::Default; }));
  av::DBUSEAREA(argv[1]);
  std::ofstream("locked.flag.part") << (av::areaInUse() ? "locked" : "refused");
  std::filesystem::rename("locked.flag.part", "locked.flag");
  for (int k = 0; k < 6000 && !std::filesystem::exists("release.flag"); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  av::DBCLOSEALL();
  return 0;
}
