// The check for repeated records and its filter over Plain Text.
#include "import/repeats.h"

#include <algorithm>

namespace av {

namespace {

// A record held longer than this without its UT is let through undecided, so that a file without
// record ends never makes the filter hold all of it.
constexpr size_t kMostHeld = 64u << 20;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// 64-bit FNV-1a, with the letters A-Z folded to a-z where asked.
uint64_t keyHash(std::string_view key, bool foldCase) {
  uint64_t h = 1469598103934665603ull;
  for (char c : key) {
    if (foldCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool RepeatCheck::repeated(std::string_view ut, std::string_view doi) {
  ut = trimmed(ut);
  doi = trimmed(doi);
  const uint64_t doiKey = keyHash(doi, true);
  if (!ut.empty()) {
    if (!uts_.insert(keyHash(ut, false)).second) return true;
    if (!doi.empty()) dois_.insert(doiKey);
    return false;
  }
  if (doi.empty()) return false;
  return !dois_.insert(doiKey).second;
}

Text leftOutName(std::string_view ut, std::string_view doi) {
  ut = trimmed(ut);
  if (!ut.empty()) return Text(ut);
  return "DOI " + Text(trimmed(doi));
}

void PlainTextRepeats::feed(std::string_view bytes, Text& out) {
  size_t start = 0;
  // A CR that ended the bytes before: its line ends there, with the LF that follows it, if any.
  if (!partial_.empty() && partial_.back() == '\r' && !bytes.empty()) {
    if (bytes[0] == '\n') {
      partial_.push_back('\n');
      start = 1;
    }
    const Text whole = std::move(partial_);
    partial_.clear();
    line(std::string_view(whole).substr(0, whole.find_first_of("\r\n")), whole, out);
  }
  // Lines end at LF, at CR LF or at a lone CR; a CR at the very end waits for the next byte.
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos || (bytes[end] == '\r' && end + 1 == bytes.size())) {
      partial_.append(bytes.substr(start));
      return;
    }
    size_t next = end + 1;
    if (bytes[end] == '\r' && bytes[end + 1] == '\n') ++next;
    if (partial_.empty()) {
      line(bytes.substr(start, end - start), bytes.substr(start, next - start), out);
    } else {
      partial_.append(bytes.substr(start, next - start));
      const Text whole = std::move(partial_);
      partial_.clear();
      const size_t breakAt = whole.find_first_of("\r\n");
      line(std::string_view(whole).substr(0, breakAt), whole, out);
    }
    start = next;
  }
}

void PlainTextRepeats::finish(Text& out) {
  if (!partial_.empty()) {
    const Text whole = std::move(partial_);
    partial_.clear();
    const size_t breakAt = whole.find_first_of("\r\n");
    line(std::string_view(whole).substr(0, std::min(breakAt, whole.size())), whole, out);
  }
  if (state_ == State::Holding) decide(out);
}

void PlainTextRepeats::decide(Text& out) {
  if (check_.repeated(ut_, doi_)) {
    leftOut_(ut_, doi_);
    state_ = State::Dropping;
  } else {
    out.append(held_);
    state_ = State::Keeping;
  }
  held_.clear();
}

void PlainTextRepeats::line(std::string_view text, std::string_view withBreak, Text& out) {
  if (startsWith(text, kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  const bool recordStart = startsWith(text, "PT ");
  const bool exportLine = startsWith(text, "EF") || startsWith(text, "FN ");
  if (state_ == State::Holding && (recordStart || exportLine)) decide(out);
  if (state_ == State::AfterDrop && !text.empty()) state_ = State::Outside;
  if ((state_ == State::Dropping || state_ == State::AfterDrop) && (recordStart || exportLine)) {
    state_ = State::Outside;
  }
  if (recordStart) {
    state_ = State::Holding;
    ut_.clear();
    doi_.clear();
  }

  switch (state_) {
    case State::Outside:
    case State::Keeping:
      out.append(withBreak);
      if (startsWith(text, "ER")) state_ = State::Outside;
      return;
    case State::Dropping:
    case State::AfterDrop:
      if (startsWith(text, "ER")) state_ = State::AfterDrop;
      return;
    case State::Holding:
      held_.append(withBreak);
      if (startsWith(text, "DI ")) doi_ = Text(text.substr(3));
      if (startsWith(text, "UT ")) {
        ut_ = Text(text.substr(3));
        decide(out);
      } else if (startsWith(text, "ER")) {
        decide(out);
        if (state_ == State::Dropping) state_ = State::AfterDrop;
      } else if (held_.size() > kMostHeld) {
        out.append(held_);
        held_.clear();
        state_ = State::Keeping;
      }
      if (state_ == State::Keeping && startsWith(text, "ER")) state_ = State::Outside;
      return;
  }
}

}  // namespace av
