// The screen model and the output operations on it: line output with wrap, scroll and the control
// bytes, positioned output cut at the last column, clearing, echo, and the scripted log.
#include <gtest/gtest.h>

#include <string>

#include "run/backend.h"
#include "run/console.h"
#include "run/runtime.h"
#include "run/scripted.h"
#include "run/screen.h"

namespace av {
namespace {

std::string row(int r) { return consoleScreen().rowText(r); }

class ConsoleOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    installConsoleBackend(makeScriptedBackend("", &log_), 25, 80);
    setConsoleEcho(true);
  }
  void TearDown() override {
    setConsoleEcho(true);
    installConsoleBackend(makeSilentBackend(), 25, 80);
  }
  std::string log_;
};

TEST(ScreenModel, ControlBytesOfLineOutput) {
  struct Case {
    const char* bytes;
    const char* row0;
    const char* row1;
    int row;
    int col;
  } cases[] = {
      {"abc\rX", "Xbc", "", 0, 1},     // CR: column 0 of the same row
      {"ab\ncd", "ab", "cd", 1, 2},    // LF: column 0 of the next row
      {"ab\r\ncd", "ab", "cd", 1, 2},  // CR LF: one move
      {"ab\x08X", "aX", "", 0, 2},     // backspace: one column left, nothing erased
      {"\x08X", "X", "", 0, 1},        // backspace at column 0 stays
      {"a\x07"
       "b",
       "ab", "", 0, 2},  // BEL: no cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Screen s;
    s.write(c.bytes);
    EXPECT_EQ(s.rowText(0), c.row0);
    EXPECT_EQ(s.rowText(1), c.row1);
    EXPECT_EQ(s.row(), c.row);
    EXPECT_EQ(s.col(), c.col);
  }
  Screen s;
  s.write("\x07\x07");
  EXPECT_EQ(s.bells(), 2u);
}

TEST(ScreenModel, WritingPastTheLastColumnContinuesOnTheNextRow) {
  Screen s;
  s.write(std::string(85, 'x'));
  EXPECT_EQ(s.rowText(0), std::string(80, 'x'));
  EXPECT_EQ(s.rowText(1), std::string(5, 'x'));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 5);

  // A row filled exactly, then CR LF: no empty row between.
  Screen t;
  t.write(std::string(80, 'y') + "\r\nz");
  EXPECT_EQ(t.rowText(1), "z");
  EXPECT_EQ(t.row(), 1);
}

TEST(ScreenModel, MovingBelowTheLastRowScrollsUp) {
  Screen s;
  s.write("top");
  s.setPos(24, 0);
  s.write("bottom\r\nnew");
  EXPECT_EQ(s.rowText(0), "");  // "top" is gone
  EXPECT_EQ(s.rowText(23), "bottom");
  EXPECT_EQ(s.rowText(24), "new");
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.scrolls(), 1u);

  Screen wrap;
  wrap.setPos(24, 78);
  wrap.write("abc");
  EXPECT_EQ(wrap.rowText(23), std::string(78, ' ') + "ab");
  EXPECT_EQ(wrap.rowText(24), "c");
}

TEST(ScreenModel, PositionedOutputIsCutAndShowsEveryByte) {
  Screen s;
  s.setPos(2, 75);
  s.put("abc\r\ndefgh", Colour::Field);
  EXPECT_EQ(s.rowText(2), std::string(75, ' ') + "abc\r\n");
  EXPECT_EQ(s.rowText(3), "");
  EXPECT_EQ(s.at(2, 79).colour, Colour::Field);
  EXPECT_EQ(s.col(), 85);
  EXPECT_EQ(s.row(), 2);
}

TEST_F(ConsoleOutput, LineOutputOfAnEmptyTextMovesToTheNextRow) {
  QOUT("");
  EXPECT_EQ(ROW(), 1);
  EXPECT_EQ(COL(), 0);
  EXPECT_EQ(consoleScreen().text(), "");
  const uint64_t before = consoleScreen().changes();
  QQOUT();
  EXPECT_EQ(consoleScreen().changes(), before);
  EXPECT_EQ(ROW(), 1);
}

TEST_F(ConsoleOutput, ItemsAreSeparatedByOneBlank) {
  QOUT({"a", "bc", "d"});
  QQOUT("e");
  EXPECT_EQ(row(1), "a bc de");
}

TEST_F(ConsoleOutput, PositionedOutputLeavesTheCursorAfterTheText) {
  DEVPOS(16, 3);
  DEVOUT(std::string(40, 'q'));
  EXPECT_EQ(ROW(), 16);
  EXPECT_EQ(COL(), 43);

  // Past the last column: cut on the screen, the column still counts, line output goes on below.
  DEVPOS(0, 75);
  DEVOUT("abcdefghij");
  EXPECT_EQ(row(0), std::string(75, ' ') + "abcde");
  EXPECT_EQ(COL(), 85);
  QQOUT("Z");
  EXPECT_EQ(row(1), "Z");
}

TEST_F(ConsoleOutput, EchoOffKeepsLineOutputOffTheScreenButNotPositionedOutput) {
  setConsoleEcho(false);
  QOUT("hidden");
  QQOUT("hidden");
  EXPECT_EQ(ROW(), 0);
  DEVPOS(5, 1);
  DEVOUT("shown");
  EXPECT_EQ(consoleScreen().text(), "\n\n\n\n\n shown\n");
}

TEST_F(ConsoleOutput, ScrollBlanksAndKeepsTheCursorClsGoesHome) {
  DEVPOS(3, 4);
  DEVOUT("x");
  SCROLL();
  EXPECT_EQ(consoleScreen().text(), "");
  EXPECT_EQ(ROW(), 3);
  EXPECT_EQ(COL(), 5);
  DEVOUT("y");
  CLS();
  EXPECT_EQ(ROW(), 0);
  EXPECT_EQ(COL(), 0);
}

TEST_F(ConsoleOutput, ScriptedLogHoldsEachScreenAsPlainLines) {
  QOUT("a  ");
  DEVPOS(3, 2);
  DEVOUT("b\x1B");
  CLS();
  EXPECT_EQ(log_, "\na\n\n  b?\n");  // no trailing blanks, no blank rows at the end, no ESC
  flushConsole();
  EXPECT_EQ(log_, "\na\n\n  b?\n");  // a blank screen adds nothing
  DEVOUT("c");
  flushConsole();
  flushConsole();
  EXPECT_EQ(log_, "\na\n\n  b?\nc\n");
}

TEST_F(ConsoleOutput, ScriptedLogKeepsRowsThatScrolledAway) {
  for (int i = 1; i <= 40; ++i) QOUT("line " + std::to_string(i));
  flushConsole();
  std::string expected = "\n";
  for (int i = 1; i <= 40; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(log_, expected);
}

// A script on a pipe reads each question before it answers: the screen is in the log when the key
// is read. The answer then adds only the row it changed; the run's last screen is logged whole.
TEST_F(ConsoleOutput, ScriptedLogHoldsTheQuestionBeforeItsKeyAndThenOnlyTheAnswer) {
  std::string atRead;
  const std::string keys = "nx";
  size_t next = 0;
  installConsoleBackend(makeScriptedBackend(
                            [&]() -> int {
                              if (next == 0) atRead = log_;
                              return next < keys.size() ? static_cast<unsigned char>(keys[next++]) : -1;
                            },
                            [this](std::string_view s) { log_.append(s); }),
                        25, 80);
  QOUT("intro");
  DEVPOS(3, 1);
  DEVOUT("Question?");
  SETPOS(ROW(), COL() + 1);
  Text answer = "Y";
  GET(answer);
  READMODAL();
  CLEARGETS();
  EXPECT_EQ(atRead, "\nintro\n\n Question? Y\n");
  EXPECT_EQ(answer, "n");
  CLS();
  EXPECT_EQ(log_, "\nintro\n\n Question? Y\n Question? n\n");
  WAIT("Any key >");
  restoreConsole();
  EXPECT_EQ(log_, "\nintro\n\n Question? Y\n Question? n\n\nAny key >\n\nAny key >x\n");
}

TEST_F(ConsoleOutput, CountsTooWideForOneRowGoOnAfterTheirLastFittingSemicolon) {
  SETPOS(3, 4);
  note("counts", "Within-set citations: 1 by key, 0 by DOI, 0 by both; lcsdoi.net holds 1 arcs");
  EXPECT_EQ(row(17), "Within-set citations: 1 by key, 0 by DOI, 0 by both; lcsdoi.net holds 1 arcs");
  EXPECT_EQ(row(18), "");
  note("counts",
       "Within-set citations: 1234567 by key, 1234567 by DOI, 1234567 by both; lcsdoi.net holds 2469134 arcs");
  EXPECT_EQ(row(17), "Within-set citations: 1234567 by key, 1234567 by DOI, 1234567 by both;");
  EXPECT_EQ(row(18), "lcsdoi.net holds 2469134 arcs");
  EXPECT_EQ(ROW(), 3);
  EXPECT_EQ(COL(), 4);
}

}  // namespace
}  // namespace av
