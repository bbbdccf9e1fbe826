// The interrupt check during a long import: every pass reaches the host's poll often enough that
// the interrupt key would take effect within 100 ms of processor time, wherever the import is.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "import/import_fixture.h"

// Sanitized builds run many times slower: the bound grows by as much.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ARCVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ARCVANE_SANITIZED 1
#endif
#endif

namespace av::testing {
namespace {

#ifdef ARCVANE_SANITIZED
constexpr double kLongestGap = 1.0;
#else
constexpr double kLongestGap = 0.1;
#endif

std::vector<std::clock_t>& polls() {
  static std::vector<std::clock_t> times;
  return times;
}

using InterruptCheckTest = ScratchDirTest;

TEST_F(InterruptCheckTest, EveryPassOfALongImportPollsWithin100Milliseconds) {
#ifdef _WIN32
  GTEST_SKIP() << "std::clock counts the time of the clock on the wall here, waits for the disk included";
#endif
  const std::string example = readFile(std::string(ARCVANE_SOURCE_DIR) + "/examples/data.txt");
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
  EXPECT_LT(double(longest) / CLOCKS_PER_SEC, kLongestGap)
      << polls().size() << " polls in " << double(end - start) / CLOCKS_PER_SEC << " s";
  EXPECT_TRUE(raised_.empty()) << raised_.front();
}

}  // namespace
}  // namespace av::testing
