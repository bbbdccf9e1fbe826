// Key decoding from terminal bytes, as a table.
#include <gtest/gtest.h>

#include <string>

#include "run/keys.h"

namespace av {
namespace {

Key code(KeyCode c) { return Key{c, 0}; }
Key ch(char c) { return Key{KeyCode::Char, static_cast<unsigned char>(c)}; }

TEST(KeyDecoding, SequencesAndBytes) {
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
    size_t lengthWaiting;   // complete = false
    KeyCode completeKey;    // complete = true
    size_t completeLength;
  } cases[] = {
      {"\x1B", 0, KeyCode::Esc, 1},
      {"\x1B[", 0, KeyCode::Esc, 1},
      {"\x1B[1;5", 0, KeyCode::Esc, 1},
      {"\x1BO", 0, KeyCode::Esc, 1},
      {"\x1B[[", 0, KeyCode::Esc, 1},
      {"\x1Bx", 1, KeyCode::Esc, 1},      // ESC and a plain byte: Esc, the byte comes next
      {"\x1B\x1B", 1, KeyCode::Esc, 1},
      {"\x1B[Ax", 3, KeyCode::Up, 3},     // the byte after a sequence is the next key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decodeKey(c.bytes, false).length, c.lengthWaiting);
    const DecodedKey d = decodeKey(c.bytes, true);
    EXPECT_EQ(d.key.code, c.completeKey);
    EXPECT_EQ(d.length, c.completeLength);
  }
}

}  // namespace
}  // namespace av
