// The bytes of the Pajek lines and of the SPSS syntax lines, without tables or a console.
#include <gtest/gtest.h>

#include "networks/pajek.h"
#include "networks/spss_syntax.h"
#include "tablestore/number.h"

namespace av {
namespace {

// Pads an identifier with spaces to the 8 bytes of a stored nr field. The identifier may have at
// most 8 bytes.
Text nrField(std::string_view id) { return Text(id) + SPACE(8 - LEN(id)); }

// The widths add up as 3 spaces, 7 for the source, 1 space, 10 for the target and 4 for the
// weight: 25. The target is 1 + 2 = 3, and its width of 10 comes from STR, not from pajekArc().
TEST(PajekLines, TwoModeArcIsTwentyFiveBytesWithRightAlignedTarget) {
  const Text arc = pajekArc(recordNumberField(nrField("n1")), STR(Number::integer(1, 8) + Number(2)));
  EXPECT_EQ(arc, "   1" + SPACE(6) + " " + SPACE(9) + "3" + "   1");
  EXPECT_EQ(arc.size(), 25u);
}

// Dropping the letter from 8 bytes leaves 7, and the padding must stay because the arc's width
// depends on it.
TEST(PajekLines, SourceFieldIsTheIdentifierWithoutItsLetter) {
  EXPECT_EQ(recordNumberField(nrField("n1234567")), "1234567");
  EXPECT_EQ(recordNumberField(nrField("n12")), "12" + SPACE(5));
}

// The target is inserted at the width it has: 3 + 7 + 1 + 7 + 4 = 22 bytes, but 19 when a 4-byte
// text takes the place of the 7-byte field.
TEST(PajekLines, WithinSetArcIsTwentyTwoBytesOrNineteenWithoutTarget) {
  const Text arc = pajekArc(recordNumberField(nrField("n3")), recordNumberField(nrField("n12")));
  EXPECT_EQ(arc, "   3" + SPACE(6) + " " + "12" + SPACE(5) + "   1");
  EXPECT_EQ(arc.size(), 22u);
  EXPECT_EQ(pajekArc(recordNumberField(nrField("n3")), "xxxx").size(), 19u);
}

// The second number is set off by three spaces; when it is left out, no spaces trail the first.
TEST(PajekLines, VerticesLines) {
  EXPECT_EQ(pajekVertices("4", "2"), "*Vertices 4   2");
  EXPECT_EQ(pajekVertices("3"), "*Vertices 3");
}

// A double quote inside the label would end it early, so it becomes an apostrophe. Backslashes and
// UTF-8 bytes pass unchanged, and an empty label still gets its pair of quotes.
TEST(PajekLines, VertexLabelKeepsEveryByteButTheDoubleQuote) {
  struct Case {
    const char* label;
    const char* line;
  } cases[] = {
      {"SMITH J, 1999, NATURE, V400, P123", "7   \"SMITH J, 1999, NATURE, V400, P123\""},
      {"O'BRIEN J, 2001, \"QUOTED\" TITLE", "7   \"O'BRIEN J, 2001, 'QUOTED' TITLE\""},
      {"M\xc3\xbcller \\ x", "7   \"M\xc3\xbcller \\ x\""},
      {"", "7   \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pajekVertex("7", c.label), c.line);
  }
}

// A field cut inside a UTF-8 character leaves a partial sequence at the end; only that is dropped,
// and only when the rest is UTF-8 (texts in a one-byte code page stay as they are).
TEST(PajekLines, CharacterCutAtTheLabelEndIsDropped) {
  // The first three cases end in 1 of 2, 2 of 3 and 3 of 4 bytes of a character. In the Latin-1
  // case the earlier bytes are already not UTF-8, so the same final byte is kept.
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"o que \xc3", "o que "},
      {"Inteligu\xc3\xaancia \xe4\xb8", "Inteligu\xc3\xaancia "},
      {"cjk \xf0\x9f\x98", "cjk "},
      {"whole \xc3\xa9", "whole \xc3\xa9"},
      {"latin-1 \xe9t\xe9 \xc3", "latin-1 \xe9t\xe9 \xc3"},
      {"stray \xa9 end", "stray \xa9 end"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(withoutCutCharacter(c.text), c.kept);
  }
  // Both line makers drop the partial character themselves, so the closing quote does not directly
  // follow an unfinished sequence.
  EXPECT_EQ(pajekVertex("2", "que \"x\" \xc3"), "2   \"que 'x' \"");
  EXPECT_EQ(spssLabelLine(1, "que \xc3"), "   v1 'que ' /");
}

// The directory comes without a leading slash, which is added here, and an empty one gives a
// single slash. The result stops after "mtrx." so that each syntax line can add its own extension.
TEST(SpssSyntax, DataPathIsAbsoluteWithSlashes) {
  struct Case {
    const char* curdir;
    const char* drive;
    const char* d;
  } cases[] = {
      {"home/u/wos", "", "/home/u/wos/mtrx."},
      {"work\\wos", "", "/work/wos/mtrx."},
      {"data", "", "/data/mtrx."},
      {"", "", "/mtrx."},
      {"data\\wos", "C:", "C:/data/wos/mtrx."},
      {"", "D:", "D:/mtrx."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curdir);
    EXPECT_EQ(spssDataPath(c.curdir, c.drive), c.d);
  }
}

// Each variable is one character wide, so the variable range and the column range end at the same
// number. Zero columns still give a line, "v1 to v0 1-0", which is the case the warning below is
// for.
TEST(SpssSyntax, SyntaxLines) {
  const Text d = spssDataPath("home/u/wos");
  EXPECT_EQ(spssDataListLine(d, 12), "Data list file= '/home/u/wos/mtrx.txt'  / v1 to v12 1-12 .");
  EXPECT_EQ(spssDataListLine(d, 0), "Data list file= '/home/u/wos/mtrx.txt'  / v1 to v0 1-0 .");
  EXPECT_EQ(spssSaveLine(spssDataPath("data")), "Save outfile =  '/data/mtrx.sav'.");
  EXPECT_EQ(spssSaveLine(spssDataPath("")), "Save outfile =  '/mtrx.sav'.");
  EXPECT_EQ(spssLabelLine(3, "SMITH J, 1999, NATURE, V400, P123"), "   v3 'SMITH J, 1999, NATURE, V400, P123' /");
}

// An apostrophe would end the SPSS string, so it is doubled, exactly once even in a path that
// passes through two functions. Double quotes stay, unlike in a Pajek label.
TEST(SpssSyntax, ApostrophesAreDoubledInPathsAndLabels) {
  const Text d = spssDataPath("home/o'brien");
  EXPECT_EQ(spssDataListLine(d, 1), "Data list file= '/home/o''brien/mtrx.txt'  / v1 to v1 1-1 .");
  EXPECT_EQ(spssSaveLine(d), "Save outfile =  '/home/o''brien/mtrx.sav'.");
  EXPECT_EQ(spssLabelLine(12, "O'BRIEN J, 1999, X\"Y\""), "   v12 'O''BRIEN J, 1999, X\"Y\"' /");
}

// A highest count of 0 means there are no references at all, so no threshold is suggested.
// Otherwise a reference must occur more often than the threshold: with a highest count of 3, a
// threshold of 3 still keeps nothing and 2 keeps a column. A count of 1 is worded "once".
TEST(SpssSyntax, NoColumnsWarningSaysTheCause) {
  const struct {
    const char* threshold;
    int64_t highest;
    const char* text;
  } cases[] = {
      {"0", 0,
       "data.txt holds no cited references: mtrx.txt has no columns and mtrx.sps cannot be run; export the "
       "records with the content \"Full Record and Cited References\"."},
      {"5", 3,
       "No cited reference occurs more than 5 times (the most cited one occurs 3 times): mtrx.txt has no "
       "columns and mtrx.sps cannot be run; choose a threshold below 3."},
      {"1", 1,
       "No cited reference occurs more than once (the most cited one occurs once): mtrx.txt has no columns "
       "and mtrx.sps cannot be run; choose a threshold below 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    EXPECT_EQ(spssNoColumnsWarning(c.threshold, c.highest), c.text);
  }
}

}  // namespace
}  // namespace av
