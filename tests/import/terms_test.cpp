#include "support/fault_sweep.h"
#include "import/terms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace av {
namespace {

// A list field as stored: blank-filled to 254 bytes.
std::string stored(std::string s, size_t width = 254) {
  s.resize(width, ' ');
  return s;
}

std::vector<std::string> trimmed(const std::vector<Text>& terms) {
  std::vector<std::string> out;
  for (const Text& t : terms) out.push_back(TRIM(t));
  return out;
}

TEST(SplitTermList, FollowsTheSemicolonRules) {
  struct Case {
    const char* field;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"Alpha; Beta; Gamma", {"Alpha", "Beta", "Gamma"}},
      {"Alpha", {"Alpha"}},
      {"Alpha; Beta;", {"Alpha", "Beta"}},  // a final ";" adds nothing
      {"Alpha; Beta; ", {"Alpha", "Beta"}},
      {"A; ; B", {"A", "", "B"}},        // an empty part gives a blank term
      {"A;;B", {"A", "B"}},              // the second ";" is the skipped byte
      {"Alpha;Beta", {"Alpha", "eta"}},  // no blank after ";": the next term loses a byte
      {"A; B;Cx; D", {"A", "B", "x", "D"}},
      {"A;  B", {"A"}},                // a last part that begins with a blank is dropped
      {"A;  B; C", {"A", " B", "C"}},  // a middle part keeps its leading blank
      {"", {}},
      {" Alpha; Beta", {}},  // a field that begins with a blank gives nothing
      {"\tAlpha", {}},       // as does one that begins with a control byte
      {"\xE9tude; \xC9T\xC9", {"\xE9tude", "\xC9T\xC9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(trimmed(splitTermList(stored(c.field), 80)), c.terms);
  }
}

TEST(SplitTermList, CutsEveryTermToTheWidth) {
  const std::string longTerm(70, 'x');
  const std::vector<Text> terms = splitTermList(stored(longTerm + "; " + longTerm), 60);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0], std::string(60, 'x'));
  EXPECT_EQ(terms[1], std::string(60, 'x'));
  // A one-term field: its trimmed text, cut.
  EXPECT_EQ(splitTermList(stored(longTerm), 60), std::vector<Text>{std::string(60, 'x')});
  // A 254-byte field whose last category runs to the field's end keeps the cut name.
  const std::string full = stored("Cat; " + std::string(300, 'y'));
  ASSERT_EQ(full.size(), 254u);
  EXPECT_EQ(trimmed(splitTermList(full, 60)), (std::vector<std::string>{"Cat", std::string(60, 'y')}));
}

TEST(CitationKey, JoinsAuthorYearSourceVolumePage) {
  struct Case {
    const char *author, *py, *j9, *vl, *bp, *pg, *key;
  };
  const Case cases[] = {
      {"Smith J", "1999", "NATURE", "400", "123", "", "Smith J, 1999, NATURE, V400, P123"},
      {"Smith J", "1999", "nature", "400", "123", "", "Smith J, 1999, NATURE, V400, P123"},
      {"Smith J", "1999", "NATURE", "", "123", "", "Smith J, 1999, NATURE, V, P123"},
      {"Smith J", "1999", "NATURE", "400", "", "12", "Smith J, 1999, NATURE, V400, P12"},
      {"Smith J", "1999", "NATURE", "400", "", "", "Smith J, 1999, NATURE, V400, P"},
      {"Smith J", "1999", "NATURE", "400", "7", "12", "Smith J, 1999, NATURE, V400, P7"},
      {"", "2001", "J DOC", "5", "1", "", ", 2001, J DOC, V5, P1"},
      {"M\xFCller K", "2001", "z\xFCr", "5", "1", "", "M\xFCller K, 2001, Z\xFCR, V5, P1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The fields as core stores them: blank-filled.
    EXPECT_EQ(
        citationKey(c.author, stored(c.py, 10), stored(c.j9, 40), stored(c.vl, 10), stored(c.bp, 10), stored(c.pg, 3)),
        c.key);
  }
}

TEST(CitationKey, FirstAuthorLosesEveryComma) {
  EXPECT_EQ(authorWithoutCommas("Smith, JA"), "Smith JA");
  EXPECT_EQ(authorWithoutCommas("a,b,,c"), "abc");
  EXPECT_EQ(citationKey(authorWithoutCommas(stored("Smith, J", 80)), "1999", "NATURE", "400", "123", ""),
            "Smith J, 1999, NATURE, V400, P123");
}

TEST(AbstractLine, RemovesMarkersAndTrailingBlanks) {
  const std::string nr = stored("n1", 8);
  struct Case {
    const char *ab, *line;
  };
  const Case cases[] = {
      {"Short text.", "n1      | Short text."},
      {"Inter||| national law.", "n1      | International law."},  // a cut inside a word is undone
      {"Two ||| words.", "n1      | Two words."},                  // a cut at a blank leaves one
      {"a||| b||| c", "n1      | abc"},
      {" Begins with a blank.", ""},
      {"", ""},
      {"||| ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ab);
    EXPECT_EQ(abstractLine(nr, stored(c.ab, 210)), c.line);
  }
}

TEST(AbstractFile, IsTheCaptureWithoutItsFirstLineBreak) {
  EXPECT_EQ(abstractFileBytes(""), "");
  EXPECT_EQ(abstractFileBytes("\r\nn1      | abc"), "n1      | abc");
  EXPECT_EQ(abstractFileBytes("\r\nn1      | abc\r\nn3      | de f"), "n1      | abc\r\nn3      | de f");

  // Longer than 512 with a blank as byte 512: the full block is written whole.
  std::string capture = "\r\nn1      | " + std::string(499, 'a') + " " + std::string(100, 'b');
  ASSERT_EQ(capture[511], ' ');
  EXPECT_EQ(abstractFileBytes(capture), capture.substr(2));

  // Exactly 1024 and exactly 512 bytes: two (one) full blocks, the final empty read writes nothing.
  for (size_t size : {size_t(512), size_t(1024)}) {
    SCOPED_TRACE(size);
    std::string exact = "\r\nn2      | " + std::string(size - 12, 'c');
    ASSERT_EQ(exact.size(), size);
    EXPECT_EQ(abstractFileBytes(exact), exact.substr(2));
  }
}

TEST(AbstractFile, ShortLastBlockLosesOnlyTrailingBlanks) {
  bool last = false;
  EXPECT_EQ(abstractBlockOut(stored("abc", 512), 3, false, &last), "abc");
  EXPECT_TRUE(last);
  EXPECT_EQ(abstractBlockOut(std::string(512, 'x'), 512, true, &last), std::string(510, 'x'));
  EXPECT_FALSE(last);
}

}  // namespace
}  // namespace av

#include "import/term_tables_fixture.h"
#include "run/runtime.h"
#include "tablestore/io/os_file.h"
#include "tablestore/files.h"

#include <algorithm>

#include <cerrno>

namespace av {
namespace {

using testing::CoreRow;
using testing::PersonRow;
using testing::writeBytes;

class TermPassTest : public testing::TermTablesTest {
 protected:
  void fillThreeRecords() {
    fill({{"n1", "Alpha; Beta", "Alpha; Beta", "Business; Business, Finance", "NATURE", "nature", "1999", "400", "123",
           "", "First ||| abstract, cut inter||| nally."},
          {"n2", " Lead blank", "", "History", "", "J DOC", "2001", "", "", "12", ""},
          {"n3", "", "X;;Y", "Zoology; ; Acoustics", "", "", "2002", "7", "", "", "Third."}},
         {{"n1", "Smith, J", 1}, {"n3", "Doe, A", 2}, {"n1", "Lee, K", 2}, {"n3", "Roe, B", 1}});
  }
};

TEST_F(TermPassTest, FillsTermTablesKeysAndAbstracts) {
  fillThreeRecords();
  termListsKeysAbstracts();
  EXPECT_TRUE(raised_.empty()) << raised_.front();
  EXPECT_EQ(rows("de", {"nr", "au", "aunr"}), (std::vector<std::string>{"n1|alpha|1", "n1|beta|2"}));
  EXPECT_EQ(rows("id", {"nr", "au", "aunr"}),
            (std::vector<std::string>{"n1|Alpha|1", "n1|Beta|2", "n3|X|1", "n3|Y|2"}));
  EXPECT_EQ(rows("wc", {"nr", "wc", "wcnr"}),
            (std::vector<std::string>{"n1|Business|1", "n1|Business, Finance|2", "n2|History|1", "n3|Zoology|1",
                                      "n3||2", "n3|Acoustics|3"}));
  // The first author is the aunr 1 row wherever it stands in au.
  EXPECT_EQ(rows("core", {"cr"}), (std::vector<std::string>{"Smith J, 1999, NATURE, V400, P123",
                                                            ", 2001, J DOC, V, P12", "Roe B, 2002, , V7, P"}));
  EXPECT_EQ(readFile("abstract.txt"), "n1      | First abstract, cut internally.\r\nn3      | Third.");
  EXPECT_EQ(readFile("temp.txt"), "\r\nn1      | First abstract, cut internally.\r\nn3      | Third.");
  EXPECT_FALSE(areaInUse());
}

TEST_F(TermPassTest, WcTableHasTheRenamedFieldsAndCitationKeyIsCutTo80) {
  const std::string longSource(90, 'S');
  fill({{"n1", "", "", "X", "", longSource, "1999", "1", "1", "", ""}}, {});
  termListsKeysAbstracts();
  DBUSEAREA("wc");
  EXPECT_EQ(FIELDPOS("wc"), 2);
  EXPECT_EQ(FIELDPOS("wcnr"), 3);
  EXPECT_EQ(FIELDTEXT("wc").size(), 60u);
  DBUSEAREA("core");
  EXPECT_EQ(TRIM(FIELDTEXT("cr")), (", 1999, " + std::string(40, 'S') + ", V1, P1").substr(0, 80));
  DBCLOSEALL();
}

TEST_F(TermPassTest, NoAbstractsGiveEmptyFiles) {
  fill({{"n1", "", "", "", "", "", "", "", "", "", " begins with a blank"},
        {"n2", "", "", "", "", "", "", "", "", "", ""}},
       {});
  writeBytes("abstract.txt", "old");
  termListsKeysAbstracts();
  EXPECT_EQ(readFile("temp.txt"), "");
  EXPECT_EQ(readFile("abstract.txt"), "");
  EXPECT_TRUE(rows("de", {"nr"}).empty());
}

TEST_F(TermPassTest, LongAbstractsAreCopiedWhole) {
  // One line crosses the 512-byte block, the whole file is longer than 1024 bytes.
  const std::string a(700, 'a'), b(900, 'b');
  fill({{"n1", "", "", "", "", "", "", "", "", "", a}, {"n2", "", "", "", "", "", "", "", "", "", b}}, {});
  termListsKeysAbstracts();
  EXPECT_EQ(readFile("abstract.txt"), "n1      | " + a + "\r\nn2      | " + b);
}

// A write fault anywhere in the pass is raised to the dialogue: no fault passes without a message.
// Retry repeats a failed write, so when every fault could be retried the outputs come out whole.
TEST_F(TermPassTest, EveryWriteFaultIsRaisedAndRetryRecovers) {
  fillThreeRecords();
  termListsKeysAbstracts();
  ASSERT_TRUE(raised_.empty()) << raised_.front();
  const std::string abstracts = readFile("abstract.txt");
  const std::vector<std::string> keys = rows("core", {"cr"});
  const std::vector<std::string> failedFiles = sweepWriteFaults(
      &termListsKeysAbstracts,
      [&](bool quit) {
        if (quit) return;
        EXPECT_EQ(readFile("abstract.txt"), abstracts);
        EXPECT_EQ(rows("core", {"cr"}), keys);
      },
      // Every run starts from the same tables, so that it makes the same writes (a record rewritten
      // with the bytes it holds is not written again).
      [&] {
        resetSession();
        GENERATE();
        fillThreeRecords();
      },
      1000);
  EXPECT_TRUE(raised_.empty()) << raised_.front();
  for (const char* file : {"temp.txt", "abstract.txt"}) {
    EXPECT_NE(std::find(failedFiles.begin(), failedFiles.end(), file), failedFiles.end()) << file;
  }
}

TEST_F(TermPassTest, TempFileThatCannotBeOpenedIsRaisedAndRetried) {
  std::vector<std::string> messages;
  {
    const ScopedStoreHost mending(hostAnswering([&messages](const StoreError& e) {
      messages.push_back(e.message());
      if (messages.size() == 1) writeBytes("temp.txt", "\r\nn1      | text");  // the user mends it
      return ErrorChoice::Retry;
    }));
    copyAbstracts();
  }
  EXPECT_EQ(messages, std::vector<std::string>{"Error FILE/1001  Open error: temp.txt"});
  EXPECT_EQ(readFile("abstract.txt"), "n1      | text");

  // Given up: abstract.txt is still made anew, empty.
  FERASE("temp.txt");
  copyAbstracts();
  EXPECT_EQ(raised_, std::vector<std::string>{"Error FILE/1001  Open error: temp.txt"});
  EXPECT_EQ(readFile("abstract.txt"), "");
}

TEST_F(TermPassTest, AbstractFileThatCannotBeCreatedIsRaised) {
  writeBytes("temp.txt", "\r\nn1      | text");
  ASSERT_TRUE(std::filesystem::create_directory("abstract.txt"));  // a folder of that name: neither erased nor created
  copyAbstracts();
  EXPECT_EQ(raised_, std::vector<std::string>{"Error FILE/1004  Create error: abstract.txt"});
}

}  // namespace
}  // namespace av
