// The rows of a tab-delimited Web of Science export and the Plain Text lines of the same record.
//
// A tab-delimited export has a header row of two-character field tags (PT, AU, ... UT) separated by
// TAB, then one row per record with the values in the header's columns; rows may end with one extra
// empty field. A value that holds a TAB is written in double quotes with its quotes doubled; other
// values stand as they are, quotes included. The Plain Text form writes one tag per field in a fixed
// order, lists (authors, editors, groups, cited references) one value per line, addresses (C1) one
// per line with a final ".", abstracts, reprint addresses and sponsors on one line, and every other
// field wrapped at 72 characters; continuation lines begin with three blanks.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "tablestore/text.h"

namespace av {

// True when the line (without its line break and without a byte-order mark) is a header row: at
// least two TAB-separated fields, each empty or a tag of two letters or digits, one of them PT or UT.
bool isTabHeader(std::string_view line);

// The fields of a row, quoted fields unquoted; views into `line` except where a quoted field had a
// doubled quote, whose value is then kept in `scratch` (which must outlive the result).
std::vector<std::string_view> splitTabRow(std::string_view line, std::deque<Text>& scratch);

// The columns of a header row, and the order in which their Plain Text lines are written.
class TabLayout {
 public:
  TabLayout() = default;
  explicit TabLayout(std::string_view header);

  size_t columns() const { return tags_.size(); }
  const Text& tag(size_t column) const { return tags_[column]; }
  // The column of a tag; -1 where the header has none.
  int column(std::string_view tag) const;

  // Appends the Plain Text record of a row (PT line to ER line and the empty line after it, each
  // line ending in lineEnd) to out. Missing trailing fields count as empty. A layout without a PT
  // column writes "PT J".
  void writeRecord(const std::vector<std::string_view>& fields, std::string_view lineEnd, Text& out) const;

 private:
  std::vector<Text> tags_;
  std::vector<size_t> order_;  // columns in the order their lines are written
};

// The lines of one field's value in Plain Text, without the tag or indent (exposed for the tests).
std::vector<Text> plainTextLines(std::string_view tag, std::string_view value);

}  // namespace av
