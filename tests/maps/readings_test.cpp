/*
 * Checks how raw record text is turned into items that can be compared. The country, author and
 * keyword tests call their reading function directly and look at the key, the form used for
 * comparison, and mostly also at the label, the form kept for display. The field tests start one
 * step earlier: readRows feeds tagged rows to a LineFieldReader and collects the records it hands
 * to its callback. The last test passes such a record to itemsOf and checks the limit on authors.
 */
#include "maps/readings.h"
#include "maps/record_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace av::maps {
namespace {

TEST(ReadCountry, TakesTheLastPartAndReadsUsStatesAsUsa) {
  struct Case {
    const char* address;
    const char* key;  // "" when the address names no country
    const char* label;
  };
  // For "[Smith, J] Univ X, City, England" the bracketed names go first, then the text after the
  // last comma is the country. A state code, with or without a zip code, gives "USA" for both key
  // and label; other countries keep their spelling in the label.
  const Case cases[] = {
      {"[Smith, John; Doe, Jane] Univ X, City, Country.", "COUNTRY", "Country"},
      {"Univ X, Dept Y, Beijing 100871, Peoples R China.", "PEOPLES R CHINA", "Peoples R China"},
      {"Univ A, Boston, MA 02115 USA.", "USA", "USA"},
      {"Univ A, Boston, MA 02115 usa", "USA", "USA"},
      {"Univ C, Austin, TX.", "USA", "USA"},
      {"Univ C, Austin, tx 78712", "USA", "USA"},
      {"Univ E, Palo Alto, CA 94305-1234.", "USA", "USA"},
      {"Univ F, Lund, SWEDEN", "SWEDEN", "SWEDEN"},
      {"Univ G, Kyoto, JA 12345", "JA 12345", "JA 12345"},  // not a state code
      {"Univ H, Minsk, Belarusa", "BELARUSA", "Belarusa"},  // USA only as a word of its own
      {"[Smith, J] Univ X, City, England", "ENGLAND", "England"},
      {"[Smith, J Univ X, City, Wales", "WALES", "Wales"},  // no "]": the whole line
      {"Sweden", "SWEDEN", "Sweden"},
      {"[Smith, J]", "", ""},
      {"Univ X, .", "", ""},
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ItemText country;
    const bool read = readCountry(c.address, country);
    // An empty expected key means the call must return false; country is then not looked at.
    EXPECT_EQ(read, *c.key != '\0');
    if (read) {
      EXPECT_EQ(country.key, c.key);
      EXPECT_EQ(country.label, c.label);
    }
  }
}

TEST(ReadAuthor, ComparesWithoutCaseAndSkipsAnonymous) {
  ItemText a;
  ASSERT_TRUE(readAuthor("  van der Berg, J  ", a));
  EXPECT_EQ(a.key, "VAN DER BERG, J");
  EXPECT_EQ(a.label, "van der Berg, J");
  ASSERT_TRUE(readAuthor("M\xC3\xBCller, K", a));
  EXPECT_EQ(a.key, "M\xC3\xBCLLER, K");  // bytes outside A-Z and a-z keep their case
  EXPECT_FALSE(readAuthor("[Anonymous]", a));
  EXPECT_FALSE(readAuthor("[ANONYMOUS]", a));
  EXPECT_FALSE(readAuthor("   ", a));
}

TEST(ReadKeywords, SplitsTrimsAndLowerCases) {
  std::vector<ItemText> k;
  // Empty pieces vanish, but the repeated "graph theory" stays: duplicates are not removed at this
  // stage.
  readKeywords(" Graph Theory; NETWORKS;;  graph theory ; \xC3\x84rger;", k);
  std::vector<Text> keys;
  for (const ItemText& t : k) keys.push_back(t.key);
  EXPECT_EQ(keys, (std::vector<Text>{"graph theory", "networks", "graph theory", "\xC3\x84rger"}));
}

std::vector<RecordFields> readRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<RecordFields> records;
  LineFieldReader reader([&](const RecordFields& f) { records.push_back(f); });
  // The 20 spaces imitate padded rows, so the reader has to trim them before it can see a closing
  // "|||".
  for (const auto& [tag, data] : rows) reader.row(tag, data + std::string(20, ' '));
  // Delivers a last record that has no ER row, as in the test below.
  reader.end();
  return records;
}

TEST(LineFieldReader, GroupsFieldsByRecordAndJoinsCutPieces) {
  const std::vector<RecordFields> records = readRows({
      {"FN ", "Clarivate"},
      {"PT ", "J"},
      {"AU ", "Smith, J"},
      {"   ", "Lee, K|||"},
      {"   ", "im"},
      {"DE ", "alpha; be|||"},
      {"   ", "ta"},
      {"   ", "gamma"},
      {"ID ", "delta"},
      {"AB ", "text|||"},
      {"   ", "more"},
      {"C1 ", "Univ X, Lund, Sweden."},
      {"ER ", ""},
      {"PT ", "J"},
      {"C1 ", "[A, B] Univ Y, |||"},
      {"TI ", "not a continuation"},
  });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].record, 1);
  EXPECT_EQ(records[0].authors, (std::vector<Text>{"Smith, J", "Lee, Kim"}));
  // "be|||" and "ta" join without a space into "beta", the uncut next row is added after a space,
  // and the ID field follows after ";".
  EXPECT_EQ(records[0].keywords, "alpha; beta gamma;delta");
  EXPECT_EQ(records[0].addresses, (std::vector<Text>{"Univ X, Lund, Sweden."}));
  EXPECT_EQ(records[1].record, 2);
  EXPECT_EQ(records[1].addresses, (std::vector<Text>{"[A, B] Univ Y, |||"}));  // no piece follows
}

TEST(ItemsOf, LeavesOutTheAuthorsOfRecordsWithMoreThan25) {
  RecordFields fields;
  for (int i = 0; i < 26; ++i) fields.authors.push_back("Author" + std::to_string(i));
  RecordItems items;
  itemsOf(fields, items);
  EXPECT_TRUE(items.authors.empty());
  // 25 names plus 5 that differ only in case make 30 entries but 25 different authors, so the
  // limit counts distinct keys and all 30 entries stay.
  fields.authors.resize(25);
  for (int i = 0; i < 5; ++i) fields.authors.push_back("AUTHOR" + std::to_string(i));  // the same, in other case
  itemsOf(fields, items);
  EXPECT_EQ(items.authors.size(), 30u);
}

}  // namespace
}  // namespace av::maps
