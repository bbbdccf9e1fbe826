// Tab-delimited rows into Plain Text records.
#include "import/tab_rows.h"

#include <algorithm>
#include <array>

namespace av {

namespace {

constexpr size_t kWrapWidth = 72;  // characters of text after the three-character tag or indent
constexpr std::string_view kIndent = "   ";

// The order in which the Plain Text export writes its tags; tags not named here follow DA in the
// order of the header.
constexpr std::array<std::string_view, 71> kPlainOrder = {
    "PT", "AU", "AF", "BA", "BF", "CA", "GP", "BE", "TI", "SO", "SE", "BS", "LA", "DT", "CT",
    "CY", "CL", "SP", "HO", "DE", "ID", "AB", "C1", "C3", "RP", "EM", "RI", "OI", "FU", "FP",
    "FX", "CR", "NR", "TC", "Z9", "U1", "U2", "PU", "PI", "PA", "SN", "EI", "BN", "J9", "JI",
    "PD", "PY", "VL", "IS", "SU", "SI", "MA", "BP", "EP", "AR", "DI", "DL", "PN", "EA", "EY",
    "D2", "PG", "WC", "WE", "SC", "GA", "UT", "PM", "OA", "HC", "HP",
};
constexpr std::string_view kLastTag = "DA";

// Lists written one value per line.
bool isList(std::string_view tag) {
  static constexpr std::string_view kLists[] = {"AU", "AF", "BA", "BF", "CA", "GP", "BE", "CR"};
  return std::find(std::begin(kLists), std::end(kLists), tag) != std::end(kLists);
}

// Fields written on one line however long.
bool isWhole(std::string_view tag) { return tag == "AB" || tag == "RP" || tag == "SP"; }

bool isTagByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The byte position just after the first `count` characters of the UTF-8 text (its size when it
// has fewer); bytes that continue a character do not count.
size_t afterCharacters(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

// Each line of a field's value in Plain Text, as f(piece, dot): the piece of the value and whether a
// "." follows it on the line. No line is copied.
enum class FieldKind { List, Address, Whole, Wrapped };

FieldKind kindOf(std::string_view tag) {
  if (isList(tag)) return FieldKind::List;
  if (tag == "C1") return FieldKind::Address;
  if (isWhole(tag)) return FieldKind::Whole;
  return FieldKind::Wrapped;
}

template <class F>
void eachLine(FieldKind kind, std::string_view text, F&& f) {
  if (kind == FieldKind::List) {
    // Lists: one value per line.
    for (size_t at = text.find("; "); at != std::string_view::npos; at = text.find("; ")) {
      f(text.substr(0, at), false);
      text.remove_prefix(at + 2);
    }
    f(text, false);
  } else if (kind == FieldKind::Address) {
    // Addresses split at "; " outside the brackets of author groups, each ending with ".".
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '[') ++depth;
      if (text[i] == ']' && depth > 0) --depth;
      if (depth == 0 && text[i] == ';' && i + 1 < text.size() && text[i + 1] == ' ') {
        f(text.substr(start, i - start), true);
        start = i + 2;
        ++i;
      }
    }
    f(text.substr(start), true);
  } else if (kind == FieldKind::Whole) {
    f(text, false);
  } else {
    // Plain Text's wrap: each line as long as it can be up to 72 characters, broken at its last
    // blank (which goes); a text without such a blank is cut at 72 characters.
    while (true) {
      const size_t limit = afterCharacters(text, kWrapWidth);
      if (limit == text.size()) break;
      const size_t blank = text.rfind(' ', limit);
      if (blank == std::string_view::npos || blank == 0) {
        f(text.substr(0, limit), false);
        text.remove_prefix(limit);
      } else {
        f(text.substr(0, blank), false);
        text.remove_prefix(blank + 1);
      }
    }
    f(text, false);
  }
}

}  // namespace

bool isTabHeader(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return false;
  bool recordTag = false;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find('\t', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view field = line.substr(start, end - start);
    if (!field.empty() && (field.size() != 2 || !isTagByte(field[0]) || !isTagByte(field[1]))) return false;
    if (field == "PT" || field == "UT") recordTag = true;
    start = end + 1;
  }
  return recordTag;
}

std::vector<std::string_view> splitTabRow(std::string_view line, std::deque<Text>& scratch) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    // A quoted field: from a quote at its start to the quote before the next TAB or the line end,
    // with every quote between them doubled. Anything else is the value as it stands.
    if (start < line.size() && line[start] == '"') {
      Text value;
      size_t i = start + 1;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            value.push_back('"');
            i += 2;
            continue;
          }
          closed = i + 1 == line.size() || line[i + 1] == '\t';
          break;
        }
        value.push_back(line[i++]);
      }
      if (closed) {
        if (value.size() == i - start - 1) {
          fields.push_back(line.substr(start + 1, i - start - 1));
        } else {
          scratch.push_back(std::move(value));
          fields.push_back(scratch.back());
        }
        if (i + 1 == line.size()) return fields;
        start = i + 2;
        continue;
      }
    }
    const size_t end = line.find('\t', start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<Text> plainTextLines(std::string_view tag, std::string_view value) {
  std::vector<Text> lines;
  eachLine(kindOf(tag), value, [&lines](std::string_view piece, bool dot) { lines.push_back(Text(piece) + (dot ? "." : "")); });
  return lines;
}

TabLayout::TabLayout(std::string_view header) {
  std::deque<Text> scratch;
  for (std::string_view field : splitTabRow(header, scratch)) tags_.emplace_back(field);
  // An empty last column is the extra TAB that ends some headers.
  while (!tags_.empty() && tags_.back().empty()) tags_.pop_back();
  auto add = [this](size_t column) {
    if (std::find(order_.begin(), order_.end(), column) == order_.end()) order_.push_back(column);
  };
  for (std::string_view tag : kPlainOrder) {
    const int c = column(tag);
    if (c >= 0) add(static_cast<size_t>(c));
  }
  std::vector<size_t> rest;
  for (size_t c = 0; c < tags_.size(); ++c) {
    const bool known = std::find(kPlainOrder.begin(), kPlainOrder.end(), tags_[c]) != kPlainOrder.end();
    if (!known && tags_[c] != kLastTag && tags_[c] != "ER" && tags_[c] != "EF" && !tags_[c].empty()) add(c);
  }
  const int last = column(kLastTag);
  if (last >= 0) add(static_cast<size_t>(last));
}

int TabLayout::column(std::string_view tag) const {
  for (size_t c = 0; c < tags_.size(); ++c) {
    if (tags_[c] == tag) return static_cast<int>(c);
  }
  return -1;
}

void TabLayout::writeRecord(const std::vector<std::string_view>& fields, std::string_view lineEnd, Text& out) const {
  if (column("PT") < 0) out.append("PT J").append(lineEnd);
  for (size_t c : order_) {
    std::string_view value = c < fields.size() ? fields[c] : std::string_view();
    // Plain Text writes a value from its first character that is no blank.
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    value.remove_prefix(first);
    const std::string_view tag = tags_[c];
    bool firstLine = true;
    eachLine(kindOf(tag), value, [&](std::string_view piece, bool dot) {
      if (firstLine) {
        out.append(tag).push_back(' ');
      } else {
        out.append(kIndent);
      }
      out.append(piece);
      if (dot) out.push_back('.');
      out.append(lineEnd);
      firstLine = false;
    });
  }
  out.append("ER").append(lineEnd).append(lineEnd);
}

}  // namespace av
