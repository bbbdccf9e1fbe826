// Fuzz target of the table store's caches: each input spells small buffer limits and a sequence of
// store operations on one table with a memo field and an index, checked step by step against a
// plain model (tests/tablestore/store_model.h). A disagreement aborts with its description.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tablestore/store_model.h"

namespace {

// A directory of its own per fuzzing process, made once; the model's files are overwritten each time.
void enterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  const char* base = std::getenv("ARCVANE_FUZZ_DIR");
  std::string dir = std::string(base != nullptr ? base : "/tmp") + "/arcvane-store-fuzz-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  if (::chdir(dir.c_str()) != 0) std::abort();
  entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratchDirectory();
  const std::string failure = av::model::runStoreModel(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "store model: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
