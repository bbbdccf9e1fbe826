// The cited references run beside the addresses: an error of theirs is answered on the program's
// thread with their own call levels in view, and Retry recovers it; Quit or the interrupt key while
// both run ends both, holding nothing, so that the next import runs whole.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "import/import_fixture.h"
#include "run/driver.h"
#include "run/trace.h"
#include "support/fault_sweep.h"
#include "tablestore/files.h"
#include "tablestore/io/file_system.h"

namespace av::testing {
namespace {

// Refuses the first open of cr.dbf for reading and writing, as where another program locked it for a
// moment: the references' open error, which Retry answers.
class RefusingFirstReferenceOpen : public FileSystem {
 public:
  int open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out) override {
    if (mode == sys::OpenMode::ReadWrite && std::filesystem::path(path).filename() == "cr.dbf" &&
        !refused_.exchange(true))
      return sys::accessDeniedError();
    return FileSystem::open(path, mode, lock, out);
  }

 private:
  std::atomic<bool> refused_{false};
};

struct QuitChosen {};

class PassesSideBySideTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    example_ = readFile(std::string(ARCVANE_SOURCE_DIR) + "/examples/data.txt");
    ASSERT_FALSE(example_.empty());
  }
  // The import of k copies of the example, as its files.
  std::map<std::string, std::string> importWhole(int copies) {
    std::string data;
    for (int k = 0; k < copies; ++k) data += numberedCopy(example_, k);
    writeBytes("data.txt", data);
    runImportPasses();
    resetSession();
    return FolderSnapshot().files();
  }
  std::string example_;
};

TEST_F(PassesSideBySideTest, AnErrorOfTheReferencesIsAnsweredHereWithTheirCallLevelsAndRetryRecovers) {
  const std::map<std::string, std::string> whole = importWhole(3);
  ASSERT_TRUE(raised_.empty()) << raised_.front();
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename() != "data.txt") std::filesystem::remove(entry.path());
  }
  std::vector<std::string> answeredIn;
  const std::thread::id here = std::this_thread::get_id();
  bool onThisThread = true;
  RefusingFirstReferenceOpen files;
  {
    const ScopedFileSystem failing(files);
    const ScopedStoreHost answering(hostAnswering([&](const StoreError& e) {
      onThisThread = onThisThread && std::this_thread::get_id() == here;
      std::string levels;
      for (const TraceEntry& level : activeCallLevels()) levels += std::string(level.name) + " ";
      answeredIn.push_back(e.target + ": " + levels);
      return e.canRetry ? ErrorChoice::Retry : ErrorChoice::Default;
    }));
    runImportPasses();
    resetSession();
  }
  ASSERT_EQ(answeredIn.size(), 1u);
  EXPECT_NE(answeredIn[0].find("cr.dbf: "), std::string::npos) << answeredIn[0];
  EXPECT_NE(answeredIn[0].find("CITEDREFERENCES"), std::string::npos) << answeredIn[0];
  EXPECT_EQ(answeredIn[0].find("ADDRESSES"), std::string::npos) << answeredIn[0];
  EXPECT_TRUE(onThisThread);
  EXPECT_EQ(FolderSnapshot().files(), whole);
}

// Ends the run at the third poll after the addresses began, while the references run beside them.
int g_pollsWhileSideBySide = 0;
void endWhileSideBySide() {
  if (!FFILE("au9.ntx")) return;  // the addresses' first index: both passes run
  if (++g_pollsWhileSideBySide == 3) throw QuitChosen{};
}

TEST_F(PassesSideBySideTest, QuitOrTheInterruptKeyWhileBothRunEndsBothAndTheNextImportRunsWhole) {
  const std::map<std::string, std::string> whole = importWhole(1000);
  ASSERT_TRUE(raised_.empty()) << raised_.front();
  for (const bool byQuit : {true, false}) {
    SCOPED_TRACE(byQuit ? "Quit in the references' error" : "the interrupt key");
    {
      RefusingFirstReferenceOpen files;
      std::optional<ScopedFileSystem> failing;
      if (byQuit) failing.emplace(files);
      StoreHost host = storeHost();
      if (byQuit) {
        host.answer = [](const StoreError&) -> ErrorChoice { throw QuitChosen{}; };
      } else {
        g_pollsWhileSideBySide = 0;
        host.poll = &endWhileSideBySide;
      }
      const ScopedStoreHost ending(host);
      for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename() != "data.txt") std::filesystem::remove(entry.path());
      }
      EXPECT_THROW(runImportPasses(), QuitChosen);
      closeAllQuietly();
    }
    resetSession();
    // Nothing is locked: the next import opens every table and makes the same files.
    runImportPasses();
    resetSession();
    EXPECT_EQ(FolderSnapshot().files(), whole);
  }
  EXPECT_TRUE(raised_.empty()) << raised_.front();
}

}  // namespace
}  // namespace av::testing
