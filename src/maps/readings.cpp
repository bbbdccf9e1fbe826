// The readings of authors, countries and keywords.
#include "maps/readings.h"

#include <algorithm>
#include <array>

namespace av::maps {
namespace {

// Turns raw author, address and keyword text into pairs of key and label, keeping no state between
// calls. The readers trim first, drop what is then empty, and fold case for the key. readAuthor
// and readCountry overwrite the caller's item when they return true and leave it untouched when
// they return false, so one item can serve a whole loop. readKeywords appends to its vector, which
// the caller has to clear.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// A ZIP code: five digits, or five digits, "-" and four digits.
bool isZipCode(std::string_view s) {
  if (s.size() == 5) return allDigits(s);
  return s.size() == 10 && s[5] == '-' && allDigits(s.substr(0, 5)) && allDigits(s.substr(6));
}

bool endsWithUsa(std::string_view s) {
  if (s.size() < 3) return false;
  // "NY 10021 USA" passes, while "MEDUSA" does not, because a letter stands before the last three.
  const std::string_view end = s.substr(s.size() - 3);
  if (!equalIgnoringCase(end, "USA")) return false;
  // "USA" as a word of its own: the whole text, or after a blank or a digit (a ZIP code).
  return s.size() == 3 || isBlank(s[s.size() - 4]) || isDigit(s[s.size() - 4]);
}

// A US state code alone or followed by a blank and a ZIP code.
bool isUsStateWithZip(std::string_view s) {
  if (s.size() == 2) return isUsStateCode(s);
  const size_t blank = s.find(' ');
  // The first blank must be at index 2: "NY 10021" goes on to the ZIP test, "New York" stops here,
  // and so does a text without a blank.
  if (blank != 2 || !isUsStateCode(s.substr(0, 2))) return false;
  return isZipCode(trimmed(s.substr(3)));
}

}  // namespace

bool isUsStateCode(std::string_view code) {
  // Must stay in ascending byte order, because the binary search below can miss a code that is out
  // of place.
  static constexpr std::array<std::string_view, 51> kStates = {
      "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "HI", "IA", "ID", "IL", "IN", "KS",
      "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV",
      "NY", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY"};
  if (code.size() != 2) return false;
  const Text upper = UPPER(code);
  return std::binary_search(kStates.begin(), kStates.end(), std::string_view(upper));
}

bool readAuthor(std::string_view line, ItemText& author) {
  const std::string_view name = trimmed(line);
  if (name.empty() || equalIgnoringCase(name, "[Anonymous]")) return false;
  // The key is folded and the label keeps the spelling of the line, so "Smith, J" and "SMITH, J"
  // are one author with two possible labels.
  author.key = UPPER(name);
  author.label = Text(name);
  return true;
}

bool readCountry(std::string_view line, ItemText& country) {
  std::string_view address = trimmed(line);
  if (address.find('[') != std::string_view::npos) {
    const size_t close = address.find(']');
    if (close != std::string_view::npos) address = trimmed(address.substr(close + 1));
  }
  // Goes before the country tests, which look at the end of the text: "[Smith, J] Univ X, Boston,
  // MA 02139 USA." is by now "Univ X, Boston, MA 02139 USA", and its last part "MA 02139 USA"
  // gives "USA".
  if (!address.empty() && address.back() == '.') address = trimmed(address.substr(0, address.size() - 1));
  const size_t comma = address.rfind(',');
  const std::string_view name = trimmed(comma == std::string_view::npos ? address : address.substr(comma + 1));
  if (name.empty()) return false;
  if (endsWithUsa(name) || isUsStateWithZip(name)) {
    country.key = "USA";
    country.label = "USA";
  } else {
    country.key = UPPER(name);
    country.label = Text(name);
  }
  return true;
}

void readKeywords(std::string_view field, std::vector<ItemText>& keywords) {
  size_t start = 0;
  // With start equal to the size, as for an empty field or after a final ";", the piece is empty
  // and dropped; start then moves past the size and the loop ends.
  while (start <= field.size()) {
    size_t end = field.find(';', start);
    if (end == std::string_view::npos) end = field.size();
    const std::string_view piece = trimmed(field.substr(start, end - start));
    if (!piece.empty()) {
      Text lower = LOWER(piece);
      keywords.push_back(ItemText{lower, lower});
    }
    start = end + 1;
  }
}

}  // namespace av::maps
