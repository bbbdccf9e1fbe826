// steps.txt: the fingerprint of a file read in blocks against the hash of its bytes at once, the
// record's text, and the replacing of one step's line.
#include "run/finished_steps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "support/file_bytes.h"
#include "support/scratch_folder.h"

namespace av {
namespace {

class FinishedStepsTest : public testing::Test {
 protected:
  void SetUp() override { scratch_.enter("arcvane-steps"); }
  void TearDown() override { scratch_.leave(); }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  ScratchFolder scratch_;
};

// Sizes around the stripe (32 bytes) and the reading block (4 MB): the file read in blocks gives
// the hash of its bytes in one piece, and one changed byte anywhere changes it.
TEST_F(FinishedStepsTest, FingerprintOfAFileIsTheHashOfItsBytes) {
  const size_t block = size_t{4} << 20;
  std::mt19937 random(5);
  for (const size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{100}, block - 1, block,
                            block + 37, 2 * block}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    write("data.txt", bytes);
    const Fingerprint print = fingerprintOf("data.txt");
    EXPECT_EQ(print.size, static_cast<int64_t>(size));
    EXPECT_EQ(print.hash, hashBytes(bytes.data(), bytes.size()));
    if (size == 0) continue;
    for (const size_t at : {size_t{0}, size / 2, size - 1}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      EXPECT_NE(hashBytes(changed.data(), changed.size()), print.hash) << at;
    }
  }
  EXPECT_NE(hashBytes("ab", 2), hashBytes("ab\0", 3));  // the length counts
  EXPECT_EQ(fingerprintOf("missing.txt").size, -1);
}

TEST_F(FinishedStepsTest, TheRecordReadsBackAsWritten) {
  const Fingerprint print{1234567, 0x0123456789abcdefULL};
  FinishedSteps steps;
  steps.import = importLine("finished", print);
  steps.matrix = StepLine{"export", "cut", {{"threshold", "1"}, {"columns", "4592"}, {"rows", "2923"}, {"of", "9"}}};
  const std::string text = formatSteps(steps);
  EXPECT_EQ(text,
            "import finished size=1234567 hash=0123456789abcdef\r\n"
            "export cut threshold=1 columns=4592 rows=2923 of=9\r\n");
  const FinishedSteps back = parseSteps(text);
  ASSERT_TRUE(back.import && back.matrix);
  EXPECT_EQ(fingerprintIn(*back.import), print);
  EXPECT_EQ(back.matrix->number("rows"), 2923);
  EXPECT_EQ(back.matrix->number("threshold"), 1);
  EXPECT_EQ(back.matrix->number("missing"), -1);
  EXPECT_EQ(fingerprintIn(*parseSteps("import started\n").import).size, -1);
  EXPECT_FALSE(parseSteps("garbage\r\n\r\nimport\r\n").import);
}

// A step's line replaces that step's line only; a new import drops the export of the tables it replaces.
TEST_F(FinishedStepsTest, AStepReplacesItsLineAndAnImportDropsTheExport) {
  EXPECT_FALSE(readFinishedSteps().present);
  recordStep(importLine("finished", Fingerprint{5, 7}));
  recordStep(StepLine{"export", "started", {{"threshold", "1"}}});
  recordStep(StepLine{"export", "finished", {{"threshold", "1"}}});
  FinishedSteps steps = readFinishedSteps();
  ASSERT_TRUE(steps.present && steps.import && steps.matrix);
  EXPECT_EQ(steps.import->state, "finished");
  EXPECT_EQ(steps.matrix->state, "finished");
  recordStep(importLine("started", Fingerprint{6, 8}));
  steps = readFinishedSteps();
  ASSERT_TRUE(steps.import);
  EXPECT_EQ(steps.import->state, "started");
  EXPECT_FALSE(steps.matrix);
  EXPECT_FALSE(std::ifstream("steps.txt.tmp").good());
}

}  // namespace
}  // namespace av
