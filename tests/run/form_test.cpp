// The input form and the wait prompt driven by scripted keys, checked on the variables and on the
// screen model.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "run/backend.h"
#include "run/console.h"
#include "run/runtime.h"
#include "run/scripted.h"
#include "run/signals.h"

namespace av {
namespace {

class InputForm : public ::testing::Test {
 protected:
  void SetUp() override { keys(""); }
  void TearDown() override {
    CLEARGETS();
    setInsertMode(false);
    installConsoleBackend(makeSilentBackend(), 25, 80);
  }
  void keys(std::string bytes) {
    installConsoleBackend(makeScriptedBackend(std::move(bytes), nullptr), 25, 80);
    CLEARGETS();
    setInsertMode(false);
    setConsoleEcho(true);
  }
  // One text field at (16, 44) for v, the form run on it.
  Text askText(Text v, std::string bytes) {
    keys(std::move(bytes));
    DEVPOS(16, 44);
    GET(v);
    READMODAL();
    CLEARGETS();
    return v;
  }
  Number askNumber(Number v, std::string bytes) {
    keys(std::move(bytes));
    DEVPOS(16, 27);
    GET(v, "99");
    READMODAL();
    CLEARGETS();
    return v;
  }
  // The key the form left unread.
  Key leftOver() { return consoleBackend().readKey(); }
  std::string fieldText(int row, int col, int width) {
    std::string s;
    for (int c = col; c < col + width; ++c) s += static_cast<char>(consoleScreen().at(row, c).ch);
    return s;
  }
};

TEST_F(InputForm, OneCharacterTextField) {
  struct Case {
    std::string keys;
    Text result;
  } cases[] = {
      {"n", "n"},          // one keystroke fills the field and ends the form
      {"\r", "Y"},         // Enter alone: unchanged
      {"\x1B", "Y"},       // Esc: unchanged
      {"", "Y"},           // end of input counts as Esc
      {"\x1B[3~\r", " "},  // emptied with Del: one blank
      {"\x1BOPn", "n"},    // F1 does nothing
      {"\x1B[C\x1B[D\x1B[F\x1B[H"
       "N",
       "N"},                   // moving within a one-character field
      {"\x1B[B\x1B[An", "n"},  // Down and Up on the only field stay on it
      {"\x7Fz", "z"},          // Backspace at the first position changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_EQ(askText("Y", c.keys), c.result);
  }
}

TEST_F(InputForm, FilledFieldEndsTheFormWithoutReadingFurther) {
  EXPECT_EQ(askText("Y", "nq"), "n");
  EXPECT_EQ(leftOver(), (Key{KeyCode::Char, 'q'}));
  EXPECT_EQ(fieldText(16, 44, 1), "n");
  EXPECT_EQ(consoleScreen().at(16, 44).colour, Colour::Field);
}

TEST_F(InputForm, WiderTextFieldEditing) {
  struct Case {
    std::string keys;
    Text result;
  } cases[] = {
      {"x\r", "xbc"},                    // overwrite
      {"x\x1B[6~", "xbc"},               // PgDn ends the form keeping the change
      {"x\x1B[5~", "xbc"},               // PgUp too
      {"x\x17", "xbc"},                  // Ctrl+W too
      {"xy\x1B", "abc"},                 // Esc restores
      {"\x1B[C\x7F\r", "bc "},           // Backspace removes the character before the position
      {"\x1B[C\x1B[3~\r", "ac "},        // Del removes the character at the position
      {"\x1B[F\x1B[Dz\r", "azc"},        // End goes to the last position of a full field; Left
      {"\x1B[C\x1B[C\x1B[Hz\r", "zbc"},  // Home
      {"xyz", "xyz"},                    // filling the last position ends the form
      {"\x1B[2~x\r", "xab"},             // insert mode: the rest moves right, the last is lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_EQ(askText("abc", c.keys), c.result);
  }
  EXPECT_EQ(askText("ab  ", "\x1B[Fz\r"), "abz ");  // End: after the last non-blank character
}

TEST_F(InputForm, InsertModeStaysUntilTheInsertKey) {
  keys(
      "\x1B[2~x\r"
      "y\x1B[2~z\r");
  Text first = "abc";
  GET(first);
  READMODAL();
  CLEARGETS();
  EXPECT_EQ(first, "xab");
  EXPECT_TRUE(insertModeOn());
  Text second = "abc";
  GET(second);
  READMODAL();
  EXPECT_EQ(second, "yzb");  // y inserted (the mode stayed), then z overwrites after Insert
  EXPECT_FALSE(insertModeOn());
}

TEST_F(InputForm, NumberFieldWithPicture99) {
  struct Case {
    std::string keys;
    int64_t result;
  } cases[] = {
      {"7\r", 7},       // the first accepted character clears the field: "7 " gives 7
      {"12", 12},       // the last position filled: no Enter needed
      {"\r", 1},        // unchanged
      {"x\r", 1},       // refused character
      {"x", 1},         // ... and the form ends by the end of input, unchanged
      {"-5", -5},       // a minus makes it negative
      {"5\x1B", 1},     // Esc restores
      {"9\x1B[6~", 9},  // PgDn keeps the change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_EQ(askNumber(Number(1), c.keys).asInt(), c.result);
  }
}

TEST_F(InputForm, NumberFieldShowsItsValueRightAligned) {
  keys("7\r");
  Number v3 = 1;
  DEVPOS(16, 27);
  GET(v3, "99");
  EXPECT_EQ(fieldText(16, 27, 2), " 1");
  READMODAL();
  EXPECT_EQ(fieldText(16, 27, 2), " 7");
  EXPECT_EQ(consoleScreen().at(16, 28).colour, Colour::Field);
}

TEST_F(InputForm, TwoFieldsTextThenNumber) {
  struct Case {
    std::string keys;
    Text v1;
    int64_t v3;
  } cases[] = {
      {"N\x1B", "N", 1},  // N moves on; Esc in the second keeps the first
      {"\t7\r", "Y", 7},  // Tab to the second field
      {"\x1B[B"
       "42",
       "Y", 42},  // Down, then a filled field ends the form
      {"\x1B[Bx\x1B[Z"
       "n"
       "3\r",
       "n", 3},                      // Shift+Tab back to the first, then on again
      {"\x1B[B\x1B[An5\r", "n", 5},  // Up
      {"\x1B[B\x1D"
       "n\r",
       "n", 1},  // Ctrl+Home to the first field
      {"\x1B[B\x1B[B"
       "8\r",
       "Y", 8},  // Down on the last field stays there
      {"\x1B[A\x1B[A"
       "z\r",
       "z", 1},              // Up on the first field stays there
      {"n\x1B[6~", "n", 1},  // PgDn in the second field ends the form
      {"\r\r", "Y", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    keys(c.keys);
    Text v1 = "Y";
    Number v3 = 1;
    DEVPOS(15, 1);
    DEVOUT("Do you wish to continue? ");
    SETPOS(ROW(), COL() + 1);
    GET(v1);
    DEVPOS(16, 1);
    DEVOUT("Threshold: more than     ");
    SETPOS(ROW(), COL() + 1);
    GET(v3, "99");
    READMODAL();
    CLEARGETS();
    EXPECT_EQ(v1, c.v1);
    EXPECT_EQ(v3.asInt(), c.v3);
  }
}

TEST_F(InputForm, FormWithoutFieldsReadsNoKey) {
  keys("k");
  READMODAL();
  EXPECT_EQ(leftOver(), (Key{KeyCode::Char, 'k'}));
}

TEST_F(InputForm, ClearedFieldsAreNotEditedAgain) {
  keys("ab");
  Text v = "Y";
  GET(v);
  CLEARGETS();
  READMODAL();
  EXPECT_EQ(v, "Y");
}

TEST_F(InputForm, WaitPromptWritesTheCharacterKey) {
  struct Case {
    std::string keys;
    std::string shown;
  } cases[] = {
      {"k", "Any key >k"}, {"\x1BOPk", "Any key >k"},  // F1: the wait goes on
      {"\r", "Any key >"}, {"\x1B", "Any key >"},     {"", "Any key >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    keys(c.keys);
    WAIT("Any key >");
    EXPECT_EQ(consoleScreen().rowText(1), c.shown);
  }
}

TEST_F(InputForm, EndOfScriptIsKnownOnlyOnceReached) {
  EXPECT_EQ(askText("Y", "n"), "n");
  EXPECT_FALSE(keyboardEnded());  // nothing read beyond the answer
  EXPECT_EQ(leftOver().code, KeyCode::InputEnd);
  EXPECT_TRUE(keyboardEnded());
}

TEST_F(InputForm, InterruptSignalIsNoticedByThePoll) {
  EXPECT_EXIT(
      {
        installSignalHandlers();
        std::raise(SIGINT);
        for (int i = 0; i < 1000; ++i) pollInterrupt();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "Cancelled at: ");
}

TEST_F(InputForm, InterruptKeyEndsTheRunFromAForm) {
  for (const char* bytes : {"\x03",
                            "\x1B"
                            "c",
                            "\x1B"
                            "C"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    EXPECT_EXIT(
        {
          askText("Y", bytes);
          std::exit(3);
        },
        ::testing::ExitedWithCode(0), "Cancelled at: ");
  }
}

}  // namespace
}  // namespace av
