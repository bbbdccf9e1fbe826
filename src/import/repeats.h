// Records that came before: each record of data.txt is read once, by its accession number UT, or by
// its DOI where it has none. Only 64-bit hashes of the keys are kept, so the check costs some 40
// bytes per record however long the records are.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "tablestore/text.h"

namespace av {

class RepeatCheck {
 public:
  // True when a record with this UT (blanks around it ignored), or without a UT one with this DOI
  // (case of the letters A-Z ignored), came before; the record's keys are noted otherwise. A record
  // with neither is never a repeat.
  bool repeated(std::string_view ut, std::string_view doi);

 private:
  std::unordered_set<uint64_t> uts_;
  std::unordered_set<uint64_t> dois_;
};

// The name by which duplicates.txt lists a record left out: its UT, else "DOI " and its DOI.
Text leftOutName(std::string_view ut, std::string_view doi);

// Plain Text bytes with the repeated records taken out, as they stream by. A record runs from its
// "PT " line through its "ER" line and the empty lines after it; it waits until its UT line (or
// its end) decides, so that a record that is kept reaches the output byte for byte. Lines outside
// records pass unchanged.
class PlainTextRepeats {
 public:
  using LeftOut = std::function<void(std::string_view ut, std::string_view doi)>;
  PlainTextRepeats(RepeatCheck& check, LeftOut leftOut) : check_(check), leftOut_(std::move(leftOut)) {}

  // Appends to out what of the bytes is decided; the rest waits for more bytes or finish.
  void feed(std::string_view bytes, Text& out);
  void finish(Text& out);

 private:
  enum class State { Outside, Waiting, Keeping, Dropping, AfterDrop };
  enum class Sink { Out, Waiting, Dropped };
  // One line with its line end; it goes where the state after the line's own changes sends it.
  void line(std::string_view withBreak);
  void emit(std::string_view bytes);
  void flush();
  void decide();

  RepeatCheck& check_;
  LeftOut leftOut_;
  State state_ = State::Outside;
  Text* out_ = nullptr;
  Text partial_;  // an unfinished line
  Text waiting_;  // the bytes of the record that waits for its decision
  Text ut_;
  Text doi_;
  // Lines not yet appended to their sink: a piece of the bytes being fed, or of partial_'s line.
  std::string_view run_;
  Sink runSink_ = Sink::Out;
};

}  // namespace av
