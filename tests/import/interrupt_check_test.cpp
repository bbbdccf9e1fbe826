// The interrupt check during a long import: every pass reaches the host's poll often enough that
// the interrupt key would take effect within 100 ms of processor time, wherever the import is.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace av::testing {
namespace {

std::vector<std::clock_t>& polls() {
  static std::vector<std::clock_t> times;
  return times;
}

using InterruptCheckTest = ScratchDirTest;

TEST_F(InterruptCheckTest, EveryPassOfALongImportPollsWithin100Milliseconds) {
  const std::string example = readBytes(std::string(ARCVANE_SOURCE_DIR) + "/examples/data.txt");
  ASSERT_FALSE(example.empty());
  {
    std::ofstream out("data.txt", std::ios::binary);
    for (int k = 0; k < 2000; ++k) out << example;
  }
  polls().clear();
  StoreHost host = storeHost();
  host.poll = [] { polls().push_back(std::clock()); };
  const ScopedStoreHost polling(host);
  const std::clock_t start = std::clock();
  runImportPasses();
  const std::clock_t end = std::clock();
  ASSERT_GE(polls().size(), 3u);
  std::clock_t longest = std::max(polls().front() - start, end - polls().back());
  for (size_t k = 1; k < polls().size(); ++k) longest = std::max(longest, polls()[k] - polls()[k - 1]);
  EXPECT_LT(double(longest) / CLOCKS_PER_SEC, 0.1) << polls().size() << " polls in "
                                                   << double(end - start) / CLOCKS_PER_SEC << " s";
  EXPECT_TRUE(raised_.empty()) << raised_.front();
}

}  // namespace
}  // namespace av::testing
