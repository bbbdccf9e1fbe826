// The DOIs of records and of cited references, and the records of the set by DOI.
#include "networks/doi_citations.h"

#include <algorithm>
#include <cstring>

namespace av {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view stripped(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The item without a leading "DOI " (in any case) and without its blanks.
std::string_view withoutDoiWord(std::string_view s) {
  s = stripped(s);
  constexpr std::string_view kWord = "doi ";
  bool word = s.size() > kWord.size();
  for (size_t i = 0; word && i < kWord.size(); ++i) word = lowerAscii(s[i]) == kWord[i];
  if (word) s.remove_prefix(kWord.size());
  return stripped(s);
}

void lowerInto(std::string_view s, Text& out) {
  out.assign(s.data(), s.size());
  for (char& c : out) c = lowerAscii(c);
}

// The stored text without its trailing blanks, eight at a time where it can: a reference's DOI
// field is mostly blanks, and every reference passes here.
std::string_view withoutTrailingBlanks(std::string_view s) {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t n = s.size();
  while (n >= 8 && std::memcmp(s.data() + n - 8, kBlanks, 8) == 0) n -= 8;
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The position of the "]" that closes a list whose "[" has been taken off; brackets inside a DOI
// (SICI-style DOIs hold them) nest. npos when the list is not closed.
size_t closingBracket(std::string_view list) {
  size_t depth = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '[') {
      ++depth;
    } else if (list[i] == ']') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::string_view::npos;
}

// The first comma of the list outside brackets when `nested`, else its first comma; npos when there
// is none.
size_t itemEnd(std::string_view list, bool nested) {
  if (!nested) return list.find(',');
  size_t depth = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '[') {
      ++depth;
    } else if (list[i] == ']') {
      if (depth > 0) --depth;
    } else if (list[i] == ',' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Calls each(doi) for every DOI of a reference's stored DOI text, lower-cased, in list order, until
// each returns true; true when it did. A list in brackets runs to the "]" that closes it, brackets
// inside its DOIs nested; where they do not balance, to its first "]".
// Each DOI is lowered into doi, the caller's buffer: kept from call to call, the probes allocate nothing.
template <typename Each>
bool forEachReferenceDoi(std::string_view field, Text& doi, Each each) {
  const std::string_view stored = withoutTrailingBlanks(field);
  if (stored.empty()) return false;
  const bool mayBeCut = stored.size() >= kStoredReferenceDoiBytes;
  std::string_view list = withoutDoiWord(stored);
  bool closed = false;
  bool nested = false;
  if (!list.empty() && list.front() == '[') {
    list.remove_prefix(1);
    size_t end = closingBracket(list);
    nested = end != std::string_view::npos;
    if (!nested) end = list.find(']');
    closed = end != std::string_view::npos;
    if (closed) list = list.substr(0, end);
  }
  while (!list.empty()) {
    const size_t comma = itemEnd(list, nested);
    const bool last = comma == std::string_view::npos;
    const std::string_view item = withoutDoiWord(last ? list : list.substr(0, comma));
    list = last ? std::string_view() : list.substr(comma + 1);
    if (item.empty() || (last && !closed && mayBeCut)) continue;
    lowerInto(item, doi);
    if (each(doi)) return true;
  }
  return false;
}

}  // namespace

Text recordDoi(std::string_view doiField) {
  Text doi;
  lowerInto(stripped(doiField), doi);
  return doi;
}

std::vector<Text> referenceDois(std::string_view doiField) {
  std::vector<Text> dois;
  Text buffer;
  forEachReferenceDoi(doiField, buffer, [&dois](const Text& doi) {
    dois.push_back(doi);
    return false;
  });
  return dois;
}

void RecordsByDoi::add(std::string_view doiField, int64_t recno, std::string_view nr) {
  Text doi = recordDoi(doiField);
  if (doi.empty()) return;
  records_.try_emplace(std::move(doi), CitedRecord{recno, SUBSTR(nr, 2)});
}

const CitedRecord* RecordsByDoi::find(std::string_view referenceDoiField) const {
  if (records_.empty()) return nullptr;
  const CitedRecord* found = nullptr;
  forEachReferenceDoi(referenceDoiField, probe_, [this, &found](const Text& doi) {
    const auto it = records_.find(doi);
    if (it != records_.end()) found = &it->second;
    return found != nullptr;
  });
  return found;
}

void DoiCitations::noteReference(int64_t recno, std::string_view nr, std::string_view doiField) {
  const CitedRecord* cited = records.find(doiField);
  if (cited == nullptr || recno < 1) return;
  if (isHit_.size() < static_cast<size_t>(recno))
    isHit_.resize(std::max(static_cast<size_t>(recno), 2 * isHit_.size()));
  isHit_[static_cast<size_t>(recno - 1)] = true;
  hits_.push_back({recno, {SUBSTR(nr, 2), cited}});
}

void DoiCitations::settle(int64_t recno, bool byKey) {
  if (recno < 1 || static_cast<size_t>(recno) > isHit_.size() || !isHit_[static_cast<size_t>(recno - 1)]) return;
  if (byKey) {
    ++byBoth_;
    return;
  }
  const auto hit =
      std::lower_bound(hits_.begin(), hits_.end(), recno, [](const Hit& h, int64_t r) { return h.recno < r; });
  arcs_.push_back(hit->arc);
}

}  // namespace av
