// The error box: its look on the screen model, its keys, and the screen it leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/backend.h"
#include "run/console.h"
#include "run/runtime.h"
#include "run/scripted.h"

namespace av {
namespace {

// Keys from bytes; the screen is recorded each time a key is asked for.
class RecordingBackend : public ConsoleBackend {
 public:
  explicit RecordingBackend(std::string bytes, std::vector<Screen>* seen) : bytes_(std::move(bytes)), seen_(seen) {}
  Key readKey() override {
    seen_->push_back(consoleScreen());
    if (bytes_.empty()) return Key{KeyCode::InputEnd, 0};
    const DecodedKey d = decodeKey(bytes_, true);
    bytes_.erase(0, d.length);
    return d.key;
  }

 private:
  std::string bytes_;
  std::vector<Screen>* seen_;
};

const std::vector<std::string> kMessage{"Error DBFNTX/1001  Open error: core.dbf", "(DOS Error 2)"};

class ErrorBox : public ::testing::Test {
 protected:
  void TearDown() override { installConsoleBackend(makeSilentBackend(), 25, 80); }
  DialogueChoice answer(std::string bytes, bool retry = true, bool dflt = true) {
    seen_.clear();
    installConsoleBackend(std::make_unique<RecordingBackend>(std::move(bytes), &seen_), 25, 80);
    return errorDialogue(kMessage, retry, dflt);
  }
  std::vector<Screen> seen_;
};

// Where a text stands on a screen: {row, col}, or {-1, -1}.
std::pair<int, int> find(const Screen& s, const std::string& text) {
  for (int r = 0; r < s.rows(); ++r) {
    const size_t at = s.rowText(r).find(text);
    if (at != std::string::npos) return {r, static_cast<int>(at)};
  }
  return {-1, -1};
}

TEST_F(ErrorBox, BoxShowsTheMessageAndTheAllowedChoicesWhiteOnRed) {
  answer("q");
  ASSERT_EQ(seen_.size(), 1u);
  const Screen& s = seen_[0];
  const auto [msgRow, msgCol] = find(s, kMessage[0]);
  ASSERT_GE(msgRow, 0);
  EXPECT_EQ(find(s, kMessage[1]).first, msgRow + 1);
  EXPECT_EQ(s.at(msgRow, msgCol).colour, Colour::Box);
  EXPECT_NEAR(msgRow, 12, 4);  // in the middle of the screen
  const auto [row, col] = find(s, "Quit    Retry    Default");
  ASSERT_GT(row, msgRow + 1);
  EXPECT_EQ(s.at(row, col).colour, Colour::Highlight);  // the first choice highlighted
  EXPECT_EQ(s.at(row, col + 8).colour, Colour::Box);    // "Retry" is not

  answer("q", false, true);
  EXPECT_GE(find(seen_[0], "Quit    Default").first, 0);
  EXPECT_EQ(find(seen_[0], "Retry").first, -1);
  answer("q", false, false);
  EXPECT_EQ(find(seen_[0], "Default").first, -1);
}

TEST_F(ErrorBox, KeysTakeAChoice) {
  struct Case {
    std::string keys;
    bool retry;
    bool dflt;
    DialogueChoice choice;
  } cases[] = {
      {"q", true, true, DialogueChoice::Quit},
      {"R", true, true, DialogueChoice::Retry},
      {"d", true, true, DialogueChoice::Default},
      {"\r", true, true, DialogueChoice::Quit},
      {" ", true, true, DialogueChoice::Quit},
      {"\x1B[C\r", true, true, DialogueChoice::Retry},
      {"\t\t ", true, true, DialogueChoice::Default},
      {"\t\t\t\r", true, true, DialogueChoice::Quit},     // Tab wraps around
      {"\x1B[D\r", true, true, DialogueChoice::Default},  // Left wraps around
      {"\x1B[Z\x1B[Z\r", true, true, DialogueChoice::Retry},
      {"xz\x1BOP\r", true, true, DialogueChoice::Quit},  // other letters and keys take nothing
      {"\x1B"
       "d",
       true, true, DialogueChoice::Default},   // Esc shows the box again
      {"", true, true, DialogueChoice::Quit},  // the end of a script is Quit
      {"\x1B", true, true, DialogueChoice::Quit},
      {"r\r", false, true, DialogueChoice::Quit},  // Retry not offered
      {"\x1B[C\r", false, true, DialogueChoice::Default},
      {"\x1B[C\r", false, false, DialogueChoice::Quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_EQ(answer(c.keys, c.retry, c.dflt), c.choice);
  }
}

TEST_F(ErrorBox, HighlightFollowsTheArrows) {
  answer("\x1B[C\x1B[Cq");
  ASSERT_EQ(seen_.size(), 3u);
  const auto [row, col] = find(seen_[2], "Default");
  EXPECT_EQ(seen_[2].at(row, col).colour, Colour::Highlight);
  EXPECT_EQ(seen_[2].at(row, col - 9).colour, Colour::Box);  // "Quit" no longer
}

TEST_F(ErrorBox, ScreenUnderTheBoxComesBack) {
  seen_.clear();
  installConsoleBackend(std::make_unique<RecordingBackend>("\x1Bq", &seen_), 25, 80);
  for (int i = 0; i < 30; ++i) QOUT("row " + std::to_string(i) + std::string(70, '#'));
  DEVPOS(12, 30);
  Text v = "abc";
  GET(v);
  CLEARGETS();
  DEVPOS(7, 9);
  const Screen before = consoleScreen();
  errorDialogue(kMessage, true, true);
  const Screen& after = consoleScreen();
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(after.at(r, c), before.at(r, c)) << r << "," << c;
  }
  EXPECT_EQ(after.row(), 7);
  EXPECT_EQ(after.col(), 9);
}

TEST_F(ErrorBox, LongMessageLinesGoOnInsideTheBox) {
  const std::string name(150, 'f');
  seen_.clear();
  installConsoleBackend(std::make_unique<RecordingBackend>("q", &seen_), 25, 80);
  errorDialogue({"Error DBFNTX/1001  Open error: " + name}, true, false);  // no "Default" with its f
  std::string shown;
  for (int r = 0; r < 25; ++r) shown += seen_[0].rowText(r);
  EXPECT_NE(shown.find(std::string(60, 'f')), std::string::npos);
  size_t count = 0;
  for (char c : shown) count += c == 'f';
  EXPECT_EQ(count, 150u);
}

TEST_F(ErrorBox, ScriptedLogShowsTheBoxEachTimeItIsShown) {
  std::string log;
  installConsoleBackend(makeScriptedBackend("\x1Bq", &log), 25, 80);
  DEVPOS(3, 3);
  DEVOUT("Please, wait.");
  errorDialogue(kMessage, true, true);
  flushConsole();
  EXPECT_EQ(log.find("Please, wait."), log.rfind("Please, wait."));  // the screen once
  const size_t first = log.find(kMessage[0]);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(kMessage[0], first + 1), std::string::npos);  // Esc: shown again
  EXPECT_EQ(log.find('\x1B'), std::string::npos);
}

// The hint stands on the first free row under the box (row 17 here), wrapped, in the scripted log
// too, and goes with the box.
TEST_F(ErrorBox, HintUnderTheBoxGoesWithIt) {
  const std::string hint(76, 'h');
  std::string log;
  installConsoleBackend(makeScriptedBackend("q", &log), 25, 80);
  EXPECT_EQ(errorDialogue(kMessage, true, true, hint + " tail"), DialogueChoice::Quit);
  EXPECT_NE(log.find(hint + "\ntail\n"), std::string::npos) << log;
  EXPECT_EQ(consoleScreen().rowText(17), "");

  seen_.clear();
  installConsoleBackend(std::make_unique<RecordingBackend>("q", &seen_), 25, 80);
  errorDialogue(kMessage, true, true, "Answer N.");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].rowText(17), "Answer N.");
}

}  // namespace
}  // namespace av
