#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/address_rules.h"

namespace av {
namespace {

TEST(SplitBracketedAddress, SeparatesAuthorListAndAddress) {
  struct Case {
    const char* line;
    const char* bracket;
    const char* address;
  };
  const Case cases[] = {
      {"[Smith, John; Doe, Jane] Univ X, City, Country.", "[Smith, John; Doe, Jane", "Univ X, City, Country."},
      {"[Smith, John]", "[Smith, John", ""},
      {"[Smith, John Univ X", "", "[Smith, John Univ X"},  // no "]": the whole line is the address
      {"[A]   Univ X   ", "[A", "Univ X"},
      {"[A] Univ [B] X", "[A", "Univ [B] X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BracketedAddress s = splitBracketedAddress(c.line);
    EXPECT_EQ(s.bracket, c.bracket);
    EXPECT_EQ(s.address, c.address);
  }
}

TEST(BracketNames, SplitsAtSemicolonsKeepingTrailingBlanks) {
  EXPECT_EQ(bracketNames("[Smith, John; Doe, Jane"), (std::vector<Text>{"Smith, John", "Doe, Jane"}));
  EXPECT_EQ(bracketNames("[Smith, John ;  Doe, Jane"), (std::vector<Text>{"Smith, John ", "Doe, Jane"}));
  EXPECT_EQ(bracketNames("[A;;B"), (std::vector<Text>{"A", "", "B"}));
  EXPECT_EQ(bracketNames("[A"), (std::vector<Text>{"A"}));
  EXPECT_EQ(bracketNames(""), (std::vector<Text>{""}));
}

TEST(FallbackKey, UpperCaseCutAfterTwoCharactersOfTheGivenName) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"Smith, John", "SMITH, JO"},
      {"Smith, J", "SMITH, J"},
      {"Smith, John  ", "SMITH, JO"},
      {"Smith John", "SMI"},  // no ", "
      {"Smith,John", "SMI"},
      {"van der Berg, Anna Maria", "VAN DER BERG, AN"},
      {"M\xfcller, Hans", "M\xfcLLER, HA"},  // bytes above 127 keep their case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fallbackKey(c.name), c.key);
  }
}

TEST(ReprintParts, NumbersEveryPartAndStoresOnlyThoseWithText) {
  struct Part {
    const char* text;
    int number;
  };
  struct Case {
    const char* rp;
    std::vector<Part> parts;
  };
  const std::vector<Case> cases = {
      {"Smith, J (reprint author), Univ X, New York, NY 10027 USA.",
       {{"Smith, J (reprint author), Univ X, New York, NY 10027 USA", 1}}},
      {"A; ; B", {{"A", 1}, {"B", 3}}},  // the empty part between uses up number 2
      {"A;;B", {{"A", 1}, {"B", 2}}},    // the second ";" is the character dropped after the first
      {"A;  B", {{"A", 1}}},             // a part that still begins with a blank is not stored
      {"A; B.x; C", {{"A", 1}, {"B", 2}, {"C", 3}}},
      {"Univ X, Dept. Y; B", {{"Univ X, Dept", 1}, {"B", 2}}},  // cut before the first full stop
      {"A;", {{"A", 1}}},
      {"", {}},
      {".A", {}},
      {"A ; B", {{"A ", 1}, {"B", 2}}},  // trailing blanks of a part are kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rp);
    const std::vector<ReprintPart> got = reprintParts(c.rp);
    ASSERT_EQ(got.size(), c.parts.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.parts[i].text);
      EXPECT_EQ(got[i].number, c.parts[i].number);
    }
  }
}

TEST(CountryRules, DeriveTheCountryFromTheLastPart) {
  struct Case {
    const char* address;
    bool reprint;
    const char* country;
    const char* text;  // the address text after the rules
  };
  const Case cases[] = {
      {"Univ X, City, Country.", false, "Country", "Univ X, City, Country"},
      {"Univ X, Beijing, Peoples R China.", false, "Peoples R China", "Univ X, Beijing, Peoples R China"},
      {"Columbia Univ, New York, NY 10027 USA.", false, "USA", "Columbia Univ, New York, NY 10027 USA"},
      {"Columbia Univ, New York, NY 10027", false, "USA", "Columbia Univ, New York, NY 10027"},  // state + ZIP
      {"Univ Calif Berkeley, Berkeley, CA 94720-1234", false, "USA", "Univ Calif Berkeley, Berkeley, CA 94720-1234"},
      {"Univ X, Paris, F-75005 France", false, "F-75005 France", "Univ X, Paris, F-75005 France"},
      {"Univ X, Rome, IT 00000", false, "IT 00000", "Univ X, Rome, IT 00000"},  // VAL 0 is no ZIP
      {"Univ X, NY", false, "NY", "Univ X, NY"},
      {"Sorbonne", false, "Sorbonne", "Sorbonne"},  // no comma: the whole text
      {"Univ X,   Japan  ", false, "Japan", "Univ X,   Japan  "},
      {"Univ X, Japan.  ", false, "Japan", "Univ X, Japan"},
      {"", false, "", ""},
      {"Univ X, Japan..", false, "Japan.", "Univ X, Japan."},  // only one full stop goes
      {"Smith, J (reprint author), Univ X, Boston, MA 02115 USA", true, "USA",
       "Smith, J (reprint author), Univ X, Boston, MA 02115 USA"},
      {"Smith, J (reprint author), Univ X, Kyoto, Japan", true, "Japan",
       "Smith, J (reprint author), Univ X, Kyoto, Japan"},
      {"Smith, J, Univ X, Kyoto, Japan", true, "", "Smith, J, Univ X, Kyoto, Japan"},  // no "(reprint"
      {"Smith, J, Univ X, Boston, MA 02115 USA", true, "", "Smith, J, Univ X, Boston, MA 02115 USA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const CountryResult r = applyCountryRules(c.address, c.reprint);
    EXPECT_EQ(r.country, c.country);
    EXPECT_EQ(r.address, c.text);
    EXPECT_EQ(r.addressChanged, r.address != c.address);
  }
  // The country field holds 80 bytes of the last part.
  const std::string longCountry(90, 'Z');
  EXPECT_EQ(applyCountryRules("Univ X, " + longCountry, false).country, std::string(80, 'Z'));
}

}  // namespace
}  // namespace av
