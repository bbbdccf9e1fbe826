// Key decoding from terminal bytes, as a table.
#include <gtest/gtest.h>

#include <string>

#include "run/keys.h"

namespace av {
namespace {

Key code(KeyCode c) { return Key{c, 0}; }
Key ch(char c) { return Key{KeyCode::Char, static_cast<unsigned char>(c)}; }

TEST(KeyDecoding, SequencesAndBytes) {
  // clang-format off
  struct Case {
    std::string bytes;
    Key key;
  } cases[] = {
      {"a", ch('a')},           {" ", ch(' ')},           {"\xE9", ch('\xE9')},
      {"\xFF", ch('\xFF')},     {"\r", code(KeyCode::Enter)}, {"\n", code(KeyCode::Enter)},
      {"\t", code(KeyCode::Tab)}, {"\x1B[Z", code(KeyCode::ShiftTab)},
      {"\x7F", code(KeyCode::Backspace)}, {"\x08", code(KeyCode::Backspace)},
      {"\x17", code(KeyCode::CtrlW)}, {"\x03", code(KeyCode::CtrlC)},
      {"\x1B" "c", code(KeyCode::AltC)}, {"\x1B" "C", code(KeyCode::AltC)},
      {"\x1B[A", code(KeyCode::Up)}, {"\x1B[B", code(KeyCode::Down)},
      {"\x1B[C", code(KeyCode::Right)}, {"\x1B[D", code(KeyCode::Left)},
      {"\x1BOA", code(KeyCode::Up)}, {"\x1BOB", code(KeyCode::Down)},
      {"\x1BOC", code(KeyCode::Right)}, {"\x1BOD", code(KeyCode::Left)},
      {"\x1B[1;2A", code(KeyCode::Up)},
      {"\x1B[H", code(KeyCode::Home)}, {"\x1BOH", code(KeyCode::Home)},
      {"\x1B[1~", code(KeyCode::Home)}, {"\x1B[7~", code(KeyCode::Home)},
      {"\x1B[F", code(KeyCode::End)}, {"\x1BOF", code(KeyCode::End)},
      {"\x1B[4~", code(KeyCode::End)}, {"\x1B[8~", code(KeyCode::End)},
      {"\x1B[5~", code(KeyCode::PgUp)}, {"\x1B[6~", code(KeyCode::PgDn)},
      {"\x1B[2~", code(KeyCode::Insert)}, {"\x1B[3~", code(KeyCode::Del)},
      {"\x1BOP", code(KeyCode::F1)}, {"\x1B[11~", code(KeyCode::F1)}, {"\x1B[[A", code(KeyCode::F1)},
      {"\x1B[1;5H", code(KeyCode::CtrlHome)}, {"\x1BO5H", code(KeyCode::CtrlHome)},
      {"\x1B[7^", code(KeyCode::CtrlHome)}, {"\x1D", code(KeyCode::CtrlHome)},
      {"\x1B[24~", code(KeyCode::Unknown)}, {"\x1B[12;40R", code(KeyCode::Unknown)},
      {"\x01", code(KeyCode::Unknown)}, {std::string(1, '\0'), code(KeyCode::Unknown)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const DecodedKey d = decodeKey(c.bytes, false);
    EXPECT_EQ(d.key, c.key);
    EXPECT_EQ(d.length, c.bytes.size());
  }
}

TEST(KeyDecoding, UnfinishedSequencesWaitOrFallBackToEsc) {
  struct Case {
    std::string bytes;
    size_t lengthWaiting;  // complete = false
    KeyCode completeKey;   // complete = true
    size_t completeLength;
  } cases[] = {
      {"\x1B", 0, KeyCode::Esc, 1},
      {"\x1B[", 0, KeyCode::Esc, 1},
      {"\x1B[1;5", 0, KeyCode::Esc, 1},
      {"\x1BO", 0, KeyCode::Esc, 1},
      {"\x1B[[", 0, KeyCode::Esc, 1},
      {"\x1Bx", 1, KeyCode::Esc, 1},  // ESC and a plain byte: Esc, the byte comes next
      {"\x1B\x1B", 1, KeyCode::Esc, 1},
      {"\x1B[Ax", 3, KeyCode::Up, 3},  // the byte after a sequence is the next key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decodeKey(c.bytes, false).length, c.lengthWaiting);
    const DecodedKey d = decodeKey(c.bytes, true);
    EXPECT_EQ(d.key.code, c.completeKey);
    EXPECT_EQ(d.length, c.completeLength);
  }
}

// Key presses of a console of key events (virtual-key code, character, Ctrl, Alt, Shift) give the
// keys that a terminal's bytes for them give; modifiers alone give none.
TEST(KeyPresses, SameKeysAsTheTerminalBytes) {
  struct Case {
    sys::KeyEvent press;
    std::string bytes;  // what a terminal sends for it
  } cases[] = {
      {{0x41, 'a'}, "a"},
      {{0x41, 'A', false, false, true}, "A"},
      {{0x20, ' '}, " "},
      {{0xDE, 0xE9}, "\xE9"},
      {{0x0D, '\r'}, "\r"},
      {{0x1B, 0}, "\x1B"},  // wine gives Esc without its character
      {{0x1B, 0x1B}, "\x1B"},
      {{0x09, '\t'}, "\t"},
      {{0x09, '\t', false, false, true}, "\x1B[Z"},
      {{0x08, 0x08}, "\x7F"},
      {{0x26, 0}, "\x1B[A"},
      {{0x28, 0}, "\x1B[B"},
      {{0x27, 0}, "\x1B[C"},
      {{0x25, 0}, "\x1B[D"},
      {{0x26, 0, false, false, true}, "\x1B[1;2A"},
      {{0x24, 0}, "\x1B[H"},
      {{0x24, 0, true}, "\x1B[1;5H"},
      {{0x23, 0}, "\x1B[F"},
      {{0x21, 0}, "\x1B[5~"},
      {{0x22, 0}, "\x1B[6~"},
      {{0x2D, 0}, "\x1B[2~"},
      {{0x2E, 0}, "\x1B[3~"},
      {{0x70, 0}, "\x1BOP"},
      {{0x74, 0}, "\x1B[15~"},       // F5: no key of the program
      {{0x57, 0x17, true}, "\x17"},  // Ctrl+W
      {{0x43, 0x03, true}, "\x03"},  // Ctrl+C as a key event
      {{0x03, 0x03, true}, "\x03"},  // Ctrl+Break
      {{0xDD, 0x1D, true}, "\x1D"},  // Ctrl+]
      {{0x43, 'c', false, true},
       "\x1B"
       "c"},  // Alt+C
      {{0x43, 'C', false, true, true},
       "\x1B"
       "C"},
      {{0x51, '@', true, true}, "@"},  // AltGr+Q on a German keyboard
      {{0x41, 0x3B1}, "\x1B[24~"},     // a character beyond 255: no key of the program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes) + " vk " + std::to_string(c.press.vk));
    Key key;
    ASSERT_TRUE(keyFromPress(c.press, &key));
    EXPECT_EQ(key, decodeKey(c.bytes, true).key);
  }
  for (unsigned vk : {0x10u, 0x11u, 0x12u, 0x14u, 0xA0u, 0xA5u, 0x5Bu}) {
    Key key;
    EXPECT_FALSE(keyFromPress(sys::KeyEvent{vk, 0, vk == 0x11, vk == 0x12, vk == 0x10}, &key)) << vk;
  }
}

}  // namespace
}  // namespace av
