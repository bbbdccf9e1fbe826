/*
 * Checks byte for byte how an export becomes CR LF lines, cut by 100-byte input chunks. One case
 * table serves two routes: convertInMemory loops convertChunk over a string, while convertInput
 * turns data.txt into data2.txt in the scratch folder. The table's expected bytes prove the loop,
 * and the loop then gives the expected output for an input too large to write by hand.
 */
#include "import/line_preparation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "import/import_fixture.h"
#include "import/passes.h"

namespace av {
namespace {

using testing::writeBytes;

// The chunk loop over an input held in memory: the reference for the streaming conversion.
std::string convertInMemory(const std::string& input) {
  std::string out;
  // The loop ends only at a chunk shorter than 100 bytes, so a 100-byte input gets a second, empty
  // chunk and a 250-byte input gets chunks of 100, 100 and 50.
  for (size_t pos = 0;; pos += kChunkSize) {
    const std::string_view all(input);
    // Two bytes of left context reveal a three-byte mark that began in the previous chunk. At pos
    // 0 the subtraction would wrap around, so the view is empty there.
    const std::string_view before = all.substr(pos < 2 ? 0 : pos - 2, pos < 2 ? pos : 2);
    const std::string_view chunk = all.substr(std::min(pos, all.size()), kChunkSize);
    const std::string_view after = all.substr(std::min(pos + kChunkSize, all.size()));
    out += convertChunk(before, chunk, after, pos == 0);
    if (chunk.size() < static_cast<size_t>(kChunkSize)) return out;
  }
}

std::string a(int n) { return std::string(n, 'a'); }
// An empty chunk is filled up to 100 blanks and still ends in the cut marker and CR LF, 105 bytes
// in all.
const std::string kEmptyChunkLine = std::string(100, ' ') + "|||\r\n";

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// Offsets count input bytes, marks included. The 200-byte line covers bytes 50 to 249: the first
// chunk takes 50 of them, the second holds 100 without a break and so ends in the marker, and the
// last 50 follow three blanks. Some literals are split because a hex escape would swallow a
// following b or F as a digit.
std::vector<Case> cases() {
  const std::string line200 = "TI " + std::string(197, 'x');
  return {
      {"leading UTF-8 mark", "\xEF\xBB\xBFPT J\r\nER\r\n", "PT J\r\nER\r\n"},
      {"UTF-16 marks only at the start", "\xFF\xFEPT J\n\xFF\xFE\n", "PT J\r\n\xFF\xFE\r\n"},
      {"big-endian UTF-16 mark", "\xFE\xFFPT J\n", "PT J\r\n"},
      {"marks inside the text (joined exports)",
       "PT J\nTI a\xEF\xBB\xBF"
       "b\n\xEF\xBB\xBF"
       "FN x\n",
       "PT J\r\nTI ab\r\nFN x\r\n"},
      {"mark across a chunk boundary",
       "PT J\r\nTI " + a(89) +
           "\xEF\xBB\xBF"
           "b\r\n",
       "PT J\r\nTI " + a(89) + "b\r\n"},
      {"Latin-1 bytes survive", "TI caf\xE9 \xEF\xBB \xBF\xFE\xFF \xEF\xBB\r\n",
       "TI caf\xE9 \xEF\xBB \xBF\xFE\xFF \xEF\xBB\r\n"},
      {"UTF-8 bytes survive", "TI \xC3\xBB\xC3\xBF\xC5\xBB\xC2\xBB\xC2\xBF\xEF\x80\x80\xEF\xBF\xBD\n",
       "TI \xC3\xBB\xC3\xBF\xC5\xBB\xC2\xBB\xC2\xBF\xEF\x80\x80\xEF\xBF\xBD\r\n"},
      {"exactly 100 bytes", "PT J\r\nTI " + a(89) + "\r\n", "PT J\r\nTI " + a(89) + "\r\n" + kEmptyChunkLine},
      {"exactly 200 bytes", "PT J\r\nTI " + a(189) + "\r\n", "PT J\r\nTI " + a(189) + "\r\n" + kEmptyChunkLine},
      {"CR LF split at byte 100", "PT J\r\nTI " + a(90) + "\r\nER\r\n", "PT J\r\nTI " + a(90) + "\r\nER\r\n"},
      {"CR LF split at byte 100, only break of the chunk", "TI " + a(96) + "\r\nER\r\n",
       "TI " + a(96) + "|||\r\n   \r\nER\r\n"},
      {"CR LF split after a lost mark", "PT J\r\nTI \xEF\xBB\xBF" + a(87) + "\r\nER\r\n",
       "PT J\r\nTI " + a(87) + "\r\nER\r\n"},
      {"CR only", "PT J\rTI x\rER\r", "PT J\r\nTI x\r\nER\r\n"},
      {"CR only, CR at byte 100 keeps its break", "PT J\rTI " + a(91) + "\rER\r", "PT J\r\nTI " + a(91) + "\r\nER\r\n"},
      {"LF only", "PT J\nTI x\nER\n", "PT J\r\nTI x\r\nER\r\n"},
      {"three CRs before LF become two", "TI x\r\r\r\nER\n", "TI x\r\r\nER\r\n"},
      {"200-byte line starting at byte 50", "PT J\r\n" + std::string(42, 'h') + "\r\n" + line200 + "\r\nER\r\n",
       "PT J\r\n" + std::string(42, 'h') + "\r\n" + line200.substr(0, 150) + "|||\r\n   " + line200.substr(150) +
           "\r\nER\r\n"},
      {"trailing blanks of the last chunk go", "ER\nEF   ", "ER\r\nEF"},
      {"last line without a line break", "\nEF", "\r\nEF"},
      {"last chunk without any line break", "EF", "EF" + std::string(98, ' ') + "|||\r\n"},
      {"empty data.txt", "", kEmptyChunkLine},
  };
}

TEST(ConvertChunk, EdgeCasesGiveTheirBytes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convertInMemory(c.input), c.expected);
  }
}

TEST(ConvertChunk, OnlyCompleteMarksAreRemoved) {
  EXPECT_EQ(withoutMarks("",
                         "\xEF\xBB"
                         "x\xBB\xBF",
                         "", true),
            "\xEF\xBB"
            "x\xBB\xBF");
  // The chunk holds the tail of a mark that began before it, and the head of one that ends after it.
  EXPECT_EQ(withoutMarks("\xEF\xBB", "\xBFxy\xEF", "\xBB\xBFz", false), "xy");
  // The opening BB stays, since x follows where BF would complete the mark; the closing EF BB
  // goes, since the next chunk begins with BF.
  EXPECT_EQ(withoutMarks("q\xEF",
                         "\xBB"
                         "x\xEF\xBB",
                         "\xBF", false),
            "\xBB"
            "x");
  EXPECT_EQ(withoutMarks("", "x\xFF\xFE", "", false), "x\xFF\xFE");
}

class ConvertInputTest : public testing::ScratchDirTest {};

TEST_F(ConvertInputTest, StreamingGivesTheChunkBytes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    writeBytes("data.txt", c.input);
    convertInput();
    EXPECT_EQ(readFile("data2.txt"), c.expected);
  }
  EXPECT_TRUE(raised_.empty());
}

TEST_F(ConvertInputTest, LargeInputAcrossReadBlocksMatchesTheChunkLoop) {
  // Lines of varied lengths, marks and CR LF pairs falling on chunk and read-block boundaries.
  std::string input =
      "\xEF\xBB\xBF"
      "FN x\r\n";
  for (int i = 0; input.size() < 400000; ++i) {
    // Pass 35, for example, adds TI with 35 letters j, a mark and a bare LF. The longest texts
    // have 330 letters and span several chunks.
    input += "TI " + std::string(i % 331, static_cast<char>('a' + i % 26));
    if (i % 7 == 0) input += "\xEF\xBB\xBF";
    input += (i % 5 == 0) ? "\n" : "\r\n";
  }
  writeBytes("data.txt", input);
  convertInput();
  EXPECT_EQ(readFile("data2.txt"), convertInMemory(input));
}

TEST_F(ConvertInputTest, UnreadableInputRaisesOpenErrorAndDefaultGoesOn) {
  writeBytes("data.txt", "PT J\n");
  chmod("data.txt", 0);
  // Mode 0 does not stop a privileged user from reading, and then no open error would arise.
  if (access("data.txt", R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
  convertInput();
  ASSERT_EQ(raised_.size(), 1u);
  EXPECT_NE(raised_[0].find("Open error: data.txt"), std::string::npos);
  // After the Default answer the conversion goes on as if data.txt were empty.
  EXPECT_EQ(readFile("data2.txt"), kEmptyChunkLine);
}

// The old file has 5000 bytes and the new one 6, so writing without truncation would leave z bytes
// behind.
TEST_F(ConvertInputTest, OldPreparedFileIsReplaced) {
  writeBytes("data2.txt", std::string(5000, 'z'));
  writeBytes("data.txt", "PT J\n");
  convertInput();
  EXPECT_EQ(readFile("data2.txt"), "PT J\r\n");
}

}  // namespace
}  // namespace av
