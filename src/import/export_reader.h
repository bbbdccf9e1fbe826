// data.txt as the bytes of a Plain Text export, whichever form Web of Science saved it in, with
// every record that came before left out.
//
// Forms read: Plain Text (lines "PT J", "AU ...", ...), and tab-delimited (a first line of field tags
// separated by TAB). Either may be UTF-8, with or without a byte-order mark, or UTF-16 little-endian
// with its mark FF FE, which becomes UTF-8 (with the UTF-8 mark in its place); line ends may be CR LF,
// LF or CR. A Plain Text file in UTF-8 without repeated records comes out byte for byte as it is.
// Tab-delimited rows become the Plain Text records of the same values (import/tab_rows.h), ending
// with "EF"; several exports joined into one file, each with its header, are read one after the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "tablestore/text.h"

namespace av {

class ExportReader {
 public:
  // Appends the next bytes of data.txt to the text and returns their count; 0 at the end.
  using Source = std::function<int64_t(Text&)>;
  // Receives each warning about the input (a row that does not fit its header, a stray mark).
  using Warn = std::function<void(std::string_view)>;

  ExportReader(Source source, Warn warn);
  ~ExportReader();
  ExportReader(const ExportReader&) = delete;
  ExportReader& operator=(const ExportReader&) = delete;

  // Appends the next Plain Text bytes to out; false at the end, with nothing appended.
  bool next(Text& out);

  // Known once next has returned true or false for the first time.
  bool tabDelimited() const;
  // How many records were left out as repeats so far, and their names (UT, else "DOI " and the DOI),
  // one per line ending in CR LF, since the last take.
  int64_t leftOut() const;
  Text takeLeftOutNames();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace av
