// The check for repeated records and its filter over Plain Text.
#include "import/repeats.h"

#include <algorithm>

namespace av {

namespace {

// A record that waits longer than this without its UT is let through undecided, so that a file without
// record ends never makes the filter keep all of it back.
constexpr size_t kMostWaiting = 64u << 20;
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

// The line begins with the two bytes a b (and, where c is not 0, the byte c), compared byte by byte:
// cheaper than a compare of views for the few bytes of a tag.
bool tagIs(std::string_view text, char a, char b, char c = '\0') {
  return text.size() >= (c ? 3u : 2u) && text[0] == a && text[1] == b && (!c || text[2] == c);
}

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
  out_ = &out;
  // Lines end at LF (a CR before it belongs to the line's end); a block without any LF is split at
  // its CRs, for exports with lone CRs as line ends.
  const char end = bytes.find('\n') != std::string_view::npos ? '\n' : '\r';
  size_t start = 0;
  if (!partial_.empty()) {
    const size_t at = bytes.find(end);
    if (at == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    partial_.append(bytes.substr(0, at + 1));
    const Text whole = std::move(partial_);
    partial_.clear();
    line(whole);
    flush();
    start = at + 1;
  }
  while (start < bytes.size()) {
    const size_t at = bytes.find(end, start);
    if (at == std::string_view::npos) {
      flush();
      partial_.assign(bytes.substr(start));
      return;
    }
    line(bytes.substr(start, at + 1 - start));
    start = at + 1;
  }
  flush();
}

void PlainTextRepeats::finish(Text& out) {
  out_ = &out;
  if (!partial_.empty()) {
    const Text whole = std::move(partial_);
    partial_.clear();
    line(whole);
    flush();
  }
  if (state_ == State::Waiting) decide();
}

void PlainTextRepeats::emit(std::string_view bytes) {
  const Sink sink = state_ == State::Waiting                                    ? Sink::Waiting
                    : (state_ == State::Dropping || state_ == State::AfterDrop) ? Sink::Dropped
                                                                                : Sink::Out;
  // Consecutive lines of one sink are appended in one piece.
  if (sink == runSink_ && run_.data() + run_.size() == bytes.data()) {
    run_ = std::string_view(run_.data(), run_.size() + bytes.size());
    return;
  }
  flush();
  runSink_ = sink;
  run_ = bytes;
}

void PlainTextRepeats::flush() {
  if (runSink_ == Sink::Out) out_->append(run_);
  if (runSink_ == Sink::Waiting) waiting_.append(run_);
  run_ = {};
}

void PlainTextRepeats::decide() {
  flush();
  if (check_.repeated(ut_, doi_)) {
    leftOut_(ut_, doi_);
    state_ = State::Dropping;
  } else {
    out_->append(waiting_);
    state_ = State::Keeping;
  }
  waiting_.clear();
}

void PlainTextRepeats::line(std::string_view withBreak) {
  std::string_view text = withBreak;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Most lines are neither the start or end of a record or export nor its UT or DOI.
  const char first = text.empty() ? '\0' : text[0];
  const bool ordinary = first != 'P' && first != 'E' && first != 'F' && first != 'U' && first != 'D' && first != '\xEF';
  if (ordinary && state_ != State::AfterDrop) {
    emit(withBreak);
    return;
  }
  if (first == '\xEF' && startsWith(text, kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  const bool recordStart = tagIs(text, 'P', 'T', ' ');
  const bool exportLine = tagIs(text, 'E', 'F') || tagIs(text, 'F', 'N', ' ');
  if (state_ == State::Waiting && (recordStart || exportLine)) decide();
  if (state_ == State::AfterDrop && !text.empty()) state_ = State::Outside;
  if ((state_ == State::Dropping || state_ == State::AfterDrop) && (recordStart || exportLine)) {
    state_ = State::Outside;
  }
  if (recordStart) {
    state_ = State::Waiting;
    ut_.clear();
    doi_.clear();
  }

  const bool recordEnd = tagIs(text, 'E', 'R');
  switch (state_) {
    case State::Outside:
    case State::Keeping:
      emit(withBreak);
      if (recordEnd) state_ = State::Outside;
      return;
    case State::Dropping:
    case State::AfterDrop:
      emit(withBreak);
      if (recordEnd) state_ = State::AfterDrop;
      return;
    case State::Waiting:
      emit(withBreak);
      if (tagIs(text, 'D', 'I', ' ')) doi_ = Text(text.substr(3));
      if (tagIs(text, 'U', 'T', ' ')) {
        ut_ = Text(text.substr(3));
        decide();
      } else if (recordEnd) {
        decide();
        if (state_ == State::Dropping) state_ = State::AfterDrop;
      } else if (waiting_.size() + run_.size() > kMostWaiting) {
        flush();
        out_->append(waiting_);
        waiting_.clear();
        state_ = State::Keeping;
      }
      if (state_ == State::Keeping && recordEnd) state_ = State::Outside;
      return;
  }
}

}  // namespace av
