// Fuzz target of the table store's caches: each input spells small buffer limits and a sequence of
// store operations on one table with a memo field and an index, checked step by step against a
// plain model (tests/tablestore/store_model.h). A disagreement aborts with its description.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tablestore/store_model.h"

namespace {

// A directory of its own per fuzzing process, made once; the model's files are overwritten each time.
void enterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  namespace fs = std::filesystem;
  const char* base = std::getenv("ARCVANE_FUZZ_DIR");
  const fs::path dir = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
                       ("arcvane-store-fuzz-" + std::to_string(std::random_device{}()));
  std::error_code error;
  fs::create_directories(dir, error);
  fs::current_path(dir, error);
  if (error) std::abort();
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
