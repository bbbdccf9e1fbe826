// The tab-delimited rows into Plain Text lines, the check for repeated records, and the reader that
// puts both before line preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "import/export_reader.h"
#include "import/repeats.h"
#include "import/tab_rows.h"

namespace av {
namespace {

// The split hands out views, and scratch may hold the bytes behind some of them, so each field is
// copied into a string of its own before scratch is destroyed on return.
std::vector<std::string> fields(std::string_view row) {
  std::deque<Text> scratch;
  std::vector<std::string> out;
  for (std::string_view f : splitTabRow(row, scratch)) out.emplace_back(f);
  return out;
}

// An opening quote counts as quoting where its partner stands right before a TAB or the row's end.
// In "Smart" cities the second quote is followed by a blank, so both quotes stay, and an unclosed
// quote does not swallow the TAB after it. A TAB at the end of a row gives one more, empty field.
TEST(TabRowsTest, RowsSplitAtTabsAndQuotedFieldsLoseTheirQuotes) {
  struct Case {
    const char* name;
    std::string row;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain fields", "J\tSmith, J\t", {"J", "Smith, J", ""}},
      {"quotes inside a value stay", "J\tThe \"best\" title\tX", {"J", "The \"best\" title", "X"}},
      {"a quoted field with a TAB", "J\t\"a\tb\"\tX", {"J", "a\tb", "X"}},
      {"doubled quotes", "\"say \"\"hi\"\"\"\tX", {"say \"hi\"", "X"}},
      {"a quoted last field", "J\t\"x\ty\"", {"J", "x\ty"}},
      {"a quote not closed before a TAB", "\"Smart\" cities\tX", {"\"Smart\" cities", "X"}},
      {"an unclosed quote", "\"open\tX", {"\"open", "X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields(c.row), c.want);
  }
}

// A header needs upper-case two-letter tags throughout and PT or UT among them; a TAB at its end
// does no harm. "PT J" must fail, because that is how a record begins in the Plain Text format.
TEST(TabRowsTest, HeadersAreRowsOfTagsWithPtOrUt) {
  EXPECT_TRUE(isTabHeader("PT\tAU\tTI"));
  EXPECT_TRUE(isTabHeader("AU\tTI\tUT\t"));
  EXPECT_FALSE(isTabHeader("AU\tTI\tSO"));
  EXPECT_FALSE(isTabHeader("PT J"));
  EXPECT_FALSE(isTabHeader("J\tSmith, J\tA title"));
  EXPECT_FALSE(isTabHeader("PT\tau"));
}

// AU and CR give a line for each entry between semicolons. C1 does the same but passes over
// semicolons within brackets, and ends each address with a full stop. AB stays one line of any
// length. The other tags here wrap at 72 characters: in the WC value the first line has 64, and a
// blank with "Building" would make 73. A word longer than a line is cut at 72, so 80 letters
// become 72 and 8.
TEST(TabRowsTest, FieldsBecomeThePlainTextLinesOfTheirKind) {
  struct Case {
    const char* tag;
    std::string value;
    std::vector<std::string> want;
  };
  const std::string words = "Computer Science, Interdisciplinary Applications; Construction & Building Technology";
  const Case cases[] = {
      {"AU", "Zhang, JS; El-Gohary, NM", {"Zhang, JS", "El-Gohary, NM"}},
      {"CR", "A, 2001, J X; B, 2002, J Y", {"A, 2001, J X", "B, 2002, J Y"}},
      {"C1", "[Li, A; Wu, B] Univ X, Beijing, Peoples R China; Univ Y, Paris, France",
       {"[Li, A; Wu, B] Univ X, Beijing, Peoples R China.", "Univ Y, Paris, France."}},
      {"AB", std::string(300, 'a'), {std::string(300, 'a')}},
      {"WC", words, {"Computer Science, Interdisciplinary Applications; Construction &", "Building Technology"}},
      // A break at the second of two blanks leaves the first at the end of the line.
      {"FU", std::string(68, 'x') + ";  [R35]", {std::string(68, 'x') + "; ", "[R35]"}},
      {"TI", std::string(80, 'y'), {std::string(72, 'y'), std::string(8, 'y')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(plainTextLines(c.tag, c.value), c.want);
  }
}

TEST(TabRowsTest, WrapCountsCharactersNotBytes) {
  // 70 two-byte characters and two words: a wrap by bytes would cut within the characters.
  std::string e;
  for (int k = 0; k < 70; ++k) e += "\xC3\xA9";
  // The 70 characters, a blank and "ab" come to 73, one more than a line holds, so the break falls
  // at the first blank, although e alone is already 140 bytes long.
  const std::vector<std::string> lines = plainTextLines("TI", e + " ab cd");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], e);
  EXPECT_EQ(lines[1], "ab cd");
}

// BE and PM are empty and get no line, and the blank before Title goes. ZZ, the last column, is
// written ahead of DA, so the order of the output is not that of the header. ER and an empty line
// close the record, with the line end passed in.
TEST(TabRowsTest, RecordFollowsThePlainTextOrderAndSkipsEmptyFields) {
  const TabLayout layout("PT\tAU\tBE\tAF\tTI\tUT\tPM\tDA\tZZ");
  std::deque<Text> scratch;
  Text out;
  layout.writeRecord(splitTabRow("J\tA, B; C, D\t\tAa, Bb\t Title\tWOS:1\t\t2021-09-17\tzz", scratch), "\r\n", out);
  EXPECT_EQ(out,
            "PT J\r\nAU A, B\r\n   C, D\r\nAF Aa, Bb\r\nTI Title\r\nUT WOS:1\r\nZZ zz\r\nDA 2021-09-17\r\nER\r\n\r\n");
}

TEST(RepeatCheckTest, RecordsRepeatByUtElseByDoi) {
  RepeatCheck check;
  EXPECT_FALSE(check.repeated("WOS:1", "10.1/A"));
  // Blanks around a UT do not make it a different one.
  EXPECT_TRUE(check.repeated(" WOS:1 ", ""));
  EXPECT_FALSE(check.repeated("WOS:2", "10.1/A"));  // a UT decides where there is one
  EXPECT_TRUE(check.repeated("", "10.1/a"));        // DOIs match without regard to case
  EXPECT_FALSE(check.repeated("", "10.1/b"));
  EXPECT_TRUE(check.repeated("", "10.1/B"));
  // With neither UT nor DOI there is nothing to compare, so such a record is kept however often it
  // comes.
  EXPECT_FALSE(check.repeated("", ""));
  EXPECT_FALSE(check.repeated("", ""));
}

// The filter's output for the text fed in pieces of `step` bytes, and the names left out.
std::string filtered(std::string_view text, size_t step, std::vector<std::string>* leftOut = nullptr) {
  // Each call starts with a fresh check, so records seen in one run do not count as repeats in the
  // next.
  RepeatCheck check;
  PlainTextRepeats filter(check, [&](std::string_view ut, std::string_view doi) {
    if (leftOut) leftOut->push_back(leftOutName(ut, doi));
  });
  Text out;
  // The step must be above zero or the loop would not end; substr shortens the last piece by
  // itself.
  for (size_t at = 0; at < text.size(); at += step) filter.feed(text.substr(at, step), out);
  filter.finish(out);
  return out;
}

TEST(PlainTextRepeatsTest, RepeatedRecordsGoWholeAndTheRestStaysByteForByte) {
  const std::string a = "PT J\nAU A\nDI 10.1/x\nUT WOS:1\nER\n\n";
  const std::string b = "PT J\nAU B\nUT WOS:2\nER\n\n";
  const std::string noUt = "PT J\nAU C\nDI 10.1/X\nER\n\n";
  const std::string header = "\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\nVR 1.0\n";
  for (const char* end : {"\n", "\r\n", "\r"}) {
    auto ends = [&](std::string s) {
      std::string out;
      for (char c : s) out += c == '\n' ? std::string(end) : std::string(1, c);
      return out;
    };
    SCOPED_TRACE(std::string("line end ") + (end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF"));
    // The second export repeats b and a by their UT. The record without a UT repeats a by its DOI,
    // 10.1/X against 10.1/x.
    const std::string joined = ends(header + a + b + "EF\n" + header + b + a + noUt + "EF");
    // Just the records go: the second header with its byte-order mark and both EF lines stay.
    const std::string kept = ends(header + a + b + "EF\n" + header + "EF");
    // One byte at a time parts CR from LF and splits tags and the byte-order mark; the last size
    // feeds everything at once.
    for (size_t step : {size_t(1), size_t(7), joined.size()}) {
      std::vector<std::string> leftOut;
      EXPECT_EQ(filtered(joined, step, &leftOut), kept);
      // Names come in the order the records were dropped, and a DOI is spelled as in the dropped
      // record, not as in the one kept.
      EXPECT_EQ(leftOut, (std::vector<std::string>{"WOS:2", "WOS:1", "DOI 10.1/X"}));
    }
    const std::string unique = ends(header + a + b + "EF");
    EXPECT_EQ(filtered(unique, 5), unique);
  }
}

struct ReaderRun {
  std::string out;
  std::vector<std::string> warnings;
  std::string names;
  int64_t leftOut = 0;
};

// Reads the whole input through the reader, handing it at most step bytes per call. All calls of
// next share one output, and the count and names are taken after the last of them, when every
// record has been seen.
ReaderRun read(const std::string& input, size_t step = 4096) {
  ReaderRun run;
  size_t at = 0;
  ExportReader reader(
      [&](Text& bytes) {
        // Once the input is used up this is 0, which tells the reader that the input has ended.
        const size_t n = std::min(step, input.size() - at);
        bytes.append(input, at, n);
        at += n;
        return static_cast<int64_t>(n);
      },
      [&](std::string_view text) { run.warnings.emplace_back(text); });
  while (reader.next(run.out)) {
  }
  run.leftOut = reader.leftOut();
  run.names = reader.takeLeftOutNames();
  return run;
}

// Little-endian UTF-16 with its byte-order mark. This holds for ASCII only, where the high byte of
// each unit is zero.
std::string utf16(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

const std::string kPlainHeader = "FN Clarivate Analytics Web of Science\r\nVR 1.0\r\n";

TEST(ExportReaderTest, PlainTextPassesUnchangedInAnyPieces) {
  const std::string plain = "\xEF\xBB\xBF" + kPlainHeader + "PT J\r\nUT WOS:1\r\nER\r\n\r\nEF";
  for (size_t step : {size_t(1), size_t(3), size_t(4096)}) EXPECT_EQ(read(plain, step).out, plain);
  // Inputs too short to show any format come out as they are, with no header or EF added.
  EXPECT_EQ(read("").out, "");
  EXPECT_EQ(read("x").out, "x");
}

TEST(ExportReaderTest, TabRowsBecomePlainTextWithTheInputsLineEnds) {
  // The TAB at the end of each row makes five fields under four columns; the empty extra one must
  // not raise a warning.
  const std::string tab = "\xEF\xBB\xBFPT\tAU\tTI\tUT\r\nJ\tA; B\tT\tWOS:1\t\r\nJ\tC\tU\tWOS:2\t\r\n";
  const std::string want = "\xEF\xBB\xBF" + kPlainHeader +
                           "PT J\r\nAU A\r\n   B\r\nTI T\r\nUT WOS:1\r\nER\r\n\r\nPT J\r\nAU C\r\nTI U\r\nUT WOS:2\r\nER\r\n\r\nEF";
  for (size_t step : {size_t(1), size_t(5), size_t(4096)}) {
    const ReaderRun run = read(tab, step);
    EXPECT_EQ(run.out, want);
    EXPECT_TRUE(run.warnings.empty());
  }
  // A lone CR ends lines as well, in UTF-16 too.
  std::string cr = "PT\tAU\rJ\tA\rJ\tB\r";
  // Pieces of three bytes split the two-byte units. The output starts with the UTF-8 mark in place
  // of the UTF-16 one.
  EXPECT_EQ(read(utf16(cr), 3).out,
            "\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\rVR 1.0\rPT J\rAU A\rER\r\rPT J\rAU B\rER\r\rEF");
}

TEST(ExportReaderTest, Utf16BecomesUtf8WithSurrogatePairs) {
  // "PT\tTI\nJ\t" then U+00E9, U+4E2D and U+1F600 (a surrogate pair), then a lone high surrogate.
  std::string in = utf16("PT\tTI\nJ\t");
  in += std::string("\xE9\x00", 2) + std::string("\x2D\x4E", 2) + std::string("\x3D\xD8\x00\xDE", 4) +
        std::string("\x3D\xD8", 2) + std::string("\n\x00", 2);
  // Single bytes split every unit and the surrogate pair, so the decoder has to carry halves over
  // from piece to piece. The lone surrogate becomes U+FFFD, and the line end after it survives.
  const ReaderRun run = read(in, 1);
  EXPECT_NE(run.out.find("TI \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD\n"), std::string::npos) << run.out;
}

// Each input has a single flaw, since exactly one warning is expected: the short row, for
// instance, stands under a header with both PT and UT.
TEST(ExportReaderTest, BadInputIsNamedByLineAndTheRestIsRead) {
  struct Case {
    const char* name;
    std::string input;
    std::string warning;  // the start of the one warning expected
    std::string kept;     // a line the output still holds
  };
  const Case cases[] = {
      {"short row", "PT\tAU\tTI\tUT\nJ\tA\tT1\tWOS:1\nJ\tB\n",
       "data.txt, line 3: the row has 2 fields where the header has 4; the missing fields were taken as empty.",
       "AU B\n"},
      {"extra fields", "PT\tAU\tUT\nJ\tA\tWOS:1\tx\ty\nJ\tB\tWOS:2\n",
       "data.txt, line 2: the row has 5 fields where the header has 3; the fields past the header's last column "
       "were left out.",
       "UT WOS:1\n"},
      {"no PT column", "AU\tUT\nA\tWOS:1\n",
       "data.txt, line 1: the tab-delimited header has no PT column; every row was read as a record of type J.",
       "PT J\nAU A\n"},
      {"no UT column", "PT\tAU\tDI\nJ\tA\t10.1/x\nJ\tB\t10.1/X\n",
       "data.txt, line 1: the tab-delimited header has no UT column; repeated records were found by their DOI only.",
       "AU A\n"},
      {"a mark where exports were joined", "PT\tAU\tUT\nJ\tA\tWOS:1\n\xEF\xBB\xBFPT\tAU\tUT\nJ\tB\tWOS:2\n",
       "data.txt, line 3: a byte-order mark inside the file (where two exports were joined) was removed.", "AU B\n"},
      {"odd UTF-16 byte count", utf16("PT\tAU\tUT\nJ\tA\tWOS:1\n") + "Z",
       "data.txt, line 3: the UTF-16 file ends in an odd byte (0x5A), which was left out.", "AU A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReaderRun run = read(c.input, 2);
    ASSERT_EQ(run.warnings.size(), 1u) << run.out;
    EXPECT_EQ(run.warnings[0], c.warning);
    EXPECT_NE(run.out.find(c.kept), std::string::npos) << run.out;
  }
}

TEST(ExportReaderTest, RowWarningsNameFiveLinesAndCountTheRest) {
  std::string tab = "PT\tAU\tUT\n";
  for (int k = 0; k < 8; ++k) tab += "J\tA" + std::to_string(k) + "\n";
  const ReaderRun run = read(tab);
  ASSERT_EQ(run.warnings.size(), 6u);
  EXPECT_EQ(run.warnings[4].substr(0, 18), "data.txt, line 6: ");
  EXPECT_EQ(run.warnings[5], "data.txt: 3 more rows had fewer fields than the header; the missing fields were taken as empty.");
  EXPECT_NE(run.out.find("AU A7\n"), std::string::npos);
}

// The second row repeats a UT, and the fourth a DOI that differs only in case. The names end in CR
// LF although the input's lines end in LF.
TEST(ExportReaderTest, RepeatedRowsAreLeftOutAndNamed) {
  const std::string tab = "PT\tAU\tUT\tDI\nJ\tA\tWOS:1\t\nJ\tA again\tWOS:1\t\nJ\tB\t\t10.5/q\nJ\tB again\t\t10.5/Q\n";
  const ReaderRun run = read(tab);
  EXPECT_EQ(run.leftOut, 2);
  EXPECT_EQ(run.names, "WOS:1\r\nDOI 10.5/Q\r\n");
  EXPECT_EQ(run.out.find("again"), std::string::npos);
  EXPECT_NE(run.out.find("AU B\n"), std::string::npos);
}

}  // namespace
}  // namespace av
