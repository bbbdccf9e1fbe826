#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/address_rules.h"
#include "import/import_fixture.h"
#include "import/passes.h"
#include "tablestore/store.h"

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

// The address pass on prepared lines written as data2.txt (each string one line, so the test
// decides where a line is cut), after the passes before it.
class AddressPassTest : public testing::ScratchDirTest {
 protected:
  void run(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    testing::writeBytes("data2.txt", bytes);
    GENERATE();
    loadLines();
    writeRecords();
    longFieldsAndPersons();
    addresses();
  }

  // Every row of a table as its fields without trailing blanks (numbers as digits), joined by "|".
  static std::vector<std::string> table(const char* name, const std::vector<const char*>& fields) {
    std::vector<std::string> out;
    DBSELECTAREA(9);
    DBUSEAREA(name);
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
      std::string row;
      for (const char* field : fields) {
        if (!row.empty()) row += "|";
        row += std::string(field) == "csnr" || std::string(field) == "afnr" ? std::to_string(FIELDNUM(field).asInt())
                                                                            : TRIM(FIELDTEXT(field));
      }
      out.push_back(row);
    }
    DBCLOSEALL();
    return out;
  }
  static std::vector<std::string> cs() { return table("cs", {"nr", "csnr", "cs", "country"}); }
  static std::vector<std::string> rp() { return table("rp", {"nr", "csnr", "cs", "country"}); }
  static std::vector<std::string> csau() { return table("csau", {"nr", "afnr", "csnr"}); }
};

using Rows = std::vector<std::string>;

TEST_F(AddressPassTest, BracketedAddressLinksTheRecordsOwnAuthors) {
  // Twelve records: the names of record 3 also stand in records 1 and 12, whose entries must not
  // be linked to record 3's address, nor record 12's to record 1's.
  std::vector<std::string> lines = {"FN Web of Science", "VR 1.0"};
  for (int k = 1; k <= 12; ++k) {
    lines.push_back("PT J");
    if (k == 1 || k == 3 || k == 12) {
      lines.push_back("AF Doe, Jane");
      lines.push_back("   Smith, John");
    }
    if (k == 3) lines.push_back("C1 [Smith, John; Doe, Jane] Univ X, City, Country.");
    if (k == 1) lines.push_back("C1 [Doe, Jane] Univ Y, Town, Land.");
    lines.push_back("ER");
  }
  lines.push_back("EF");
  run(lines);
  EXPECT_EQ(cs(), (Rows{"n1|1|Univ Y, Town, Land|Land", "n3|1|Univ X, City, Country|Country"}));
  EXPECT_EQ(csau(), (Rows{"n1|1|1", "n3|2|1", "n3|1|1"}));
  EXPECT_TRUE(raised_.empty());
}

TEST_F(AddressPassTest, LookupRulesForTheNamesOfAList) {
  run({"PT J", "AU SMITH, JO", "   Doe, JA", "   JONES, MA", "AF Smith, Johnny", "   Brown, Al",
       // Nobody is found nowhere; Brown, Al follows it and is still found in af; Smith, John is a
       // prefix of an af entry, which links nothing and tries no fallback (SMITH, JO in au).
       "C1 [Nobody, X; Brown, Al; Smith, John] Univ A, Rome, Italy.",
       // Not in af: the fallback key DOE, JA matches no au text, which is not in upper case ...
       "   [Doe, Jane] Univ B, Oslo, Norway.",
       // ... while JONES, MA does, for the running record only.
       "   [Jones, Mary] Univ C, Bergen, Norway.", "ER", "PT J", "AU JONES, MA",
       "C1 [Jones, Mary] Univ D, Kyoto, Japan.", "ER"});
  EXPECT_EQ(csau(), (Rows{"n1|2|1", "n1|3|3", "n2|1|1"}));
  EXPECT_EQ(cs().size(), 4u);
}

TEST_F(AddressPassTest, CutAddressLinesAreOneAddressEach) {
  const std::string tail = std::string(60, 'c') + ", Paris, France.";
  run({"PT J", "AF Smith, John", "C1 [Smith, John] Univ " + std::string(90, 'a') + "|||",
       "   " + std::string(100, 'b') + "|||", "   " + tail, "   Univ " + std::string(90, 'd') + "|||",
       "      " + std::string(100, 'e') + "|||", "   , Lyon, France.", "   [Smith, John]", "   Univ F, Nice, France.",
       "ER"});
  EXPECT_EQ(cs(), (Rows{"n1|1|Univ " + std::string(90, 'a') + std::string(100, 'b') + tail.substr(0, tail.size() - 1) +
                            "|France",
                        // the leading blanks of a piece are kept
                        "n1|2|Univ " + std::string(90, 'd') + "   " + std::string(100, 'e') + ", Lyon, France|France",
                        "n1|4|Univ F, Nice, France|France"}));
  // the address that held only its author list is gone, its link stays
  EXPECT_EQ(csau(), (Rows{"n1|1|1", "n1|1|3"}));
}

TEST_F(AddressPassTest, ReprintAddressPartsAndCountries) {
  run({"PT J", "RP Smith, J (reprint author), Columbia Univ, New York, NY 10027 USA.",
       "C1 Columbia Univ, New York, NY 10027", "   Tsinghua Univ, Beijing, Peoples R China.", "PT J",
       "RP Doe, J (reprint author), Univ X, Kyoto, Japan; ; Univ Y, Osaka, Japan.", "PT J",
       "RP A (reprint author), Univ " + std::string(100, 'z') + "|||",
       "   , Rome, Italy.;;B (reprint author), Univ W, Lima", "   Peru.", "ER"});
  EXPECT_EQ(rp(), (Rows{"n1|1|Smith, J (reprint author), Columbia Univ, New York, NY 10027 USA|USA",
                        "n2|1|Doe, J (reprint author), Univ X, Kyoto, Japan|Japan",
                        "n2|3|Univ Y, Osaka, Japan|",  // no "(reprint": no country
                        "n3|1|A (reprint author), Univ " + std::string(100, 'z') + ", Rome, Italy|Italy",
                        "n3|2|B (reprint author), Univ W, Lima Peru|Lima Peru"}));
  EXPECT_EQ(cs(), (Rows{"n1|1|Columbia Univ, New York, NY 10027|USA",
                        "n1|2|Tsinghua Univ, Beijing, Peoples R China|Peoples R China"}));
}

}  // namespace
}  // namespace av
