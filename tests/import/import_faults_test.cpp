// A write fault anywhere in the whole import, pass after pass, is raised to the dialogue; where
// every fault could be retried, the import's files come out as those of an import without faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "run/driver.h"
#include "support/fault_sweep.h"

namespace av::testing {
namespace {

using ImportFaultsTest = ScratchDirTest;

TEST_F(ImportFaultsTest, EveryWriteFaultOfTheImportIsRaisedAndRetryRecovers) {
  writeBytes("data.txt", readFile(std::string(ARCVANE_SOURCE_DIR) + "/examples/data.txt"));
  const FolderSnapshot input;
  runImportPasses();
  resetSession();
  ASSERT_TRUE(raised_.empty()) << raised_.front();
  const FolderSnapshot whole;
  input.restore();
  const std::vector<std::string> failedFiles = sweepWriteFaults(
      &runImportPasses,
      [&](bool quit) {
        resetSession();
        if (!quit) {
          EXPECT_EQ(FolderSnapshot().files(), whole.files());
        }
      },
      [&] { input.restore(); }, 5000);
  EXPECT_TRUE(raised_.empty()) << raised_.front();
  for (const char* file : {"data2.txt", "core.dbf", "cr.dbf", "abstract.txt", "wc10.vec", "batch.txt"}) {
    EXPECT_NE(std::find(failedFiles.begin(), failedFiles.end(), file), failedFiles.end()) << file;
  }
}

}  // namespace
}  // namespace av::testing
