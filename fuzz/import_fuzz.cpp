// Fuzz target of the whole import and the two networks: the input becomes data.txt in a scratch
// directory, and every pass runs on it with an error handler that gives each error up (Default),
// as a user would who answers every error box that way.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "import/passes.h"
#include "networks/networks.h"
#include "run/driver.h"
#include "tablestore/host.h"

namespace {

// A directory of its own per fuzzing process, made once; the run's files are overwritten each time.
void enterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  const char* base = std::getenv("ARCVANE_FUZZ_DIR");
  std::string dir = std::string(base != nullptr ? base : "/tmp") + "/arcvane-fuzz-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  if (::chdir(dir.c_str()) != 0) std::abort();
  av::installStoreHost(av::hostAnswering([](const av::StoreError&) { return av::ErrorChoice::Default; }));
  entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratchDirectory();
  FILE* f = std::fopen("data.txt", "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  av::runImportPasses();
  av::resetSession();
  av::twoModeNetwork();
  av::resetSession();
  av::withinSetNetwork();
  av::resetSession();
  return 0;
}
