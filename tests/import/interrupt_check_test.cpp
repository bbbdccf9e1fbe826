// The interrupt check during a long import: every pass reaches the host's poll often enough that
// the interrupt key would take effect within 100 ms of the program thread's processor time, wherever
// the import is. The time is that thread's own: the writer thread's work, which grows when the disk
// is slow, is not time the program thread goes without polling.
#include <gtest/gtest.h>

#include <algorithm>
#include <time.h>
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

// Seconds of processor time of the calling thread.
double threadSeconds() {
#ifdef _WIN32
  return 0;
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
#endif
}

std::vector<double>& polls() {
  static std::vector<double> times;
  return times;
}

using InterruptCheckTest = ScratchDirTest;

TEST_F(InterruptCheckTest, EveryPassOfALongImportPollsWithin100Milliseconds) {
#ifdef _WIN32
  GTEST_SKIP() << "no processor time of a single thread here";
#endif
  const std::string example = readFile(std::string(ARCVANE_SOURCE_DIR) + "/examples/data.txt");
  ASSERT_FALSE(example.empty());
  {
    std::ofstream out("data.txt", std::ios::binary);
    for (int k = 0; k < 2000; ++k) out << numberedCopy(example, k);
  }
  polls().clear();
  StoreHost host = storeHost();
  host.poll = [] { polls().push_back(threadSeconds()); };
  const ScopedStoreHost polling(host);
  const double start = threadSeconds();
  runImportPasses();
  const double end = threadSeconds();
  ASSERT_GE(polls().size(), 3u);
  double longest = std::max(polls().front() - start, end - polls().back());
  for (size_t k = 1; k < polls().size(); ++k) longest = std::max(longest, polls()[k] - polls()[k - 1]);
  EXPECT_LT(longest, kLongestGap) << polls().size() << " polls in " << end - start << " s";
  EXPECT_TRUE(raised_.empty()) << raised_.front();
}

}  // namespace
}  // namespace av::testing
