// The export's form found from its first line, UTF-16 decoded, tab-delimited rows turned into Plain
// Text records, and the repeats left out.
#include "import/export_reader.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

#include "import/repeats.h"
#include "import/tab_rows.h"

namespace av {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The start of the file that is read before its form is decided: its first line, or this much.
constexpr size_t kMostSniffed = 1u << 20;
// Each kind of row warning names this many lines; one summary counts the rest.
constexpr int kNamedRows = 5;

void appendUtf8(uint32_t c, Text& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 little-endian into UTF-8 as the bytes come; a surrogate without its partner becomes U+FFFD.
class Utf16Decoder {
 public:
  void feed(std::string_view bytes, Text& out) {
    for (char b : bytes) {
      if (!haveLow_) {
        low_ = static_cast<unsigned char>(b);
        haveLow_ = true;
        continue;
      }
      haveLow_ = false;
      unit(static_cast<uint32_t>(low_) | (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8), out);
    }
  }
  // True when a byte was left over (an odd byte count); its value in *odd.
  bool finish(Text& out, unsigned* odd) {
    if (high_ != 0) appendUtf8(0xFFFD, out);
    high_ = 0;
    *odd = low_;
    return haveLow_;
  }

 private:
  void unit(uint32_t u, Text& out) {
    if (high_ != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        appendUtf8(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00), out);
        high_ = 0;
        return;
      }
      appendUtf8(0xFFFD, out);
      high_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendUtf8(0xFFFD, out);
    } else {
      appendUtf8(u, out);
    }
  }
  unsigned char low_ = 0;
  bool haveLow_ = false;
  uint32_t high_ = 0;
};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The position of the first CR or LF from `from` on (npos where there is none), found by two scans
// for one byte each, which are many times faster than a scan for either of two bytes.
size_t lineBreakAt(std::string_view text, size_t from) {
  const size_t lf = text.find('\n', from);
  const size_t limit = lf == std::string_view::npos ? text.size() : lf;
  const void* cr = std::memchr(text.data() + from, '\r', limit - from);
  return cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : lf;
}

Text lineName(int64_t line) { return "data.txt, line " + std::to_string(line) + ": "; }

}  // namespace

// Tab-delimited text into Plain Text records, one line at a time.
class TabRows {
 public:
  TabRows(RepeatCheck& check, const ExportReader::Warn& warn, std::function<void(std::string_view, std::string_view)> leftOut)
      : check_(check), warn_(warn), leftOut_(std::move(leftOut)) {}

  void line(std::string_view text, Text& out) {
    ++number_;
    if (startsWith(text, kUtf8Mark)) {
      text.remove_prefix(kUtf8Mark.size());
      if (number_ == 1) {
        out.append(kUtf8Mark);
      } else {
        warn_(lineName(number_) + "a byte-order mark inside the file (where two exports were joined) was removed.");
      }
    }
    if (text.empty()) return;
    if (isTabHeader(text)) {
      header(text);
      // Each export's Plain Text form begins with the header that Web of Science writes there.
      out.append("FN Clarivate Analytics Web of Science").append(lineEnd_).append("VR 1.0").append(lineEnd_);
      return;
    }
    row(text, out);
  }

  void finish(Text& out) {
    summary(short_, "had fewer fields than the header; the missing fields were taken as empty.");
    summary(long_, "had more fields than the header; the fields past the header's last column were left out.");
    out.append("EF");
  }

  int64_t lines() const { return number_; }
  // The line end of the Plain Text lines: that of the export's first line.
  void setLineEnd(std::string_view lineEnd) { lineEnd_ = Text(lineEnd); }

 private:
  struct Kind {
    int64_t count = 0;
  };

  void header(std::string_view text) {
    layout_ = TabLayout(text);
    ut_ = layout_.column("UT");
    doi_ = layout_.column("DI");
    if (layout_.column("PT") < 0) {
      warn_(lineName(number_) + "the tab-delimited header has no PT column; every row was read as a record of type J.");
    }
    if (ut_ < 0) {
      warn_(lineName(number_) + "the tab-delimited header has no UT column; repeated records were found by their DOI only.");
    }
  }

  void row(std::string_view text, Text& out) {
    scratch_.clear();
    std::vector<std::string_view> fields = splitTabRow(text, scratch_);
    const size_t columns = layout_.columns();
    // Rows of many exports end with one TAB more than their header.
    if (fields.size() == columns + 1 && fields.back().empty()) fields.pop_back();
    if (fields.size() < columns) {
      rowWarning(short_, fields.size(), "the missing fields were taken as empty.");
    } else if (fields.size() > columns) {
      rowWarning(long_, fields.size(), "the fields past the header's last column were left out.");
      fields.resize(columns);
    }
    const std::string_view ut = field(fields, ut_);
    const std::string_view doi = field(fields, doi_);
    if (check_.repeated(ut, doi)) {
      leftOut_(ut, doi);
      return;
    }
    layout_.writeRecord(fields, lineEnd_, out);
  }

  static std::string_view field(const std::vector<std::string_view>& fields, int column) {
    if (column < 0 || static_cast<size_t>(column) >= fields.size()) return {};
    return fields[static_cast<size_t>(column)];
  }

  void rowWarning(Kind& kind, size_t fields, std::string_view done) {
    if (++kind.count > kNamedRows) return;
    warn_(lineName(number_) + "the row has " + std::to_string(fields) + (fields == 1 ? " field" : " fields") +
          " where the header has " +
          std::to_string(layout_.columns()) + "; " + Text(done));
  }

  void summary(const Kind& kind, std::string_view what) {
    if (kind.count <= kNamedRows) return;
    warn_("data.txt: " + std::to_string(kind.count - kNamedRows) + " more rows " + Text(what));
  }

  RepeatCheck& check_;
  const ExportReader::Warn& warn_;
  std::function<void(std::string_view, std::string_view)> leftOut_;
  TabLayout layout_;
  Text lineEnd_ = "\n";
  int ut_ = -1;
  int doi_ = -1;
  int64_t number_ = 0;
  std::deque<Text> scratch_;
  Kind short_;
  Kind long_;
};

class ExportReader::Impl {
 public:
  Impl(Source source, Warn warn)
      : source_(std::move(source)),
        warn_(std::move(warn)),
        plain_(check_, [this](std::string_view ut, std::string_view doi) { noteLeftOut(ut, doi); }),
        tab_(check_, warn_, [this](std::string_view ut, std::string_view doi) { noteLeftOut(ut, doi); }) {}

  bool next(Text& out) {
    const size_t before = out.size();
    while (out.size() == before) {
      if (ended_) return false;
      if (!sniffed_) {
        sniff(out);
        continue;
      }
      Text raw;
      if (source_(raw) <= 0) {
        finish(out);
        ended_ = true;
        continue;
      }
      take(raw, out);
    }
    return true;
  }

  bool tabDelimited() const { return tabDelimited_; }
  int64_t leftOut() const { return leftOut_; }
  Text takeLeftOutNames() { return std::exchange(names_, Text()); }

 private:
  void noteLeftOut(std::string_view ut, std::string_view doi) {
    ++leftOut_;
    names_ += leftOutName(ut, doi);
    names_ += "\r\n";
  }

  // Reads the start of the file until its first line is whole, then decides its form.
  void sniff(Text& out) {
    Text head;
    bool atEnd = false;
    while (!atEnd && head.size() < 4) atEnd = source_(head) <= 0;
    // The UTF-16 mark, followed by a character of the ASCII range as an export's first tag is; a
    // single-byte text that happens to begin with the bytes FF FE stays as it is.
    utf16_ = startsWith(head, "\xFF\xFE") && head.size() >= 4 && static_cast<unsigned char>(head[2]) < 0x80 &&
             head[3] == '\0';
    Text text;
    decode(head, text);
    // The first line is whole when its line break and the byte after a CR are there.
    auto whole = [&text] {
      const size_t end = text.find_first_of("\r\n");
      return end != Text::npos && (text[end] == '\n' || end + 1 < text.size());
    };
    while (!atEnd && !whole() && text.size() < kMostSniffed) {
      Text raw;
      atEnd = source_(raw) <= 0;
      decode(raw, text);
    }
    std::string_view first = text;
    first = first.substr(0, first.find_first_of("\r\n"));
    if (startsWith(first, kUtf8Mark)) first.remove_prefix(kUtf8Mark.size());
    tabDelimited_ = isTabHeader(first);
    const size_t lineBreak = text.find_first_of("\r\n");
    if (lineBreak != Text::npos && text[lineBreak] == '\r') {
      tab_.setLineEnd(text.compare(lineBreak, 2, "\r\n") == 0 ? "\r\n" : "\r");
    }
    sniffed_ = true;
    process(text, out);
    if (atEnd) {
      finish(out);
      ended_ = true;
    }
  }

  void decode(std::string_view raw, Text& text) {
    if (utf16_) {
      utf16Decoder_.feed(raw, text);
    } else {
      text.append(raw);
    }
  }

  void take(std::string_view raw, Text& out) {
    if (!utf16_) {
      process(raw, out);
      return;
    }
    Text text;
    utf16Decoder_.feed(raw, text);
    process(text, out);
  }

  void process(std::string_view text, Text& out) {
    if (!tabDelimited_) {
      plain_.feed(text, out);
      return;
    }
    size_t start = 0;
    if (!tabPartial_.empty() && tabPartial_.back() == '\r' && !text.empty()) {
      tabPartial_.pop_back();
      if (text[0] == '\n') start = 1;
      tabLine(out);
    }
    while (start < text.size()) {
      const size_t end = lineBreakAt(text, start);
      if (end == std::string_view::npos || (text[end] == '\r' && end + 1 == text.size())) {
        tabPartial_.append(text.substr(start));
        return;
      }
      const std::string_view row = text.substr(start, end - start);
      start = end + 1;
      if (text[end] == '\r' && text[end + 1] == '\n') ++start;
      if (tabPartial_.empty()) {
        tab_.line(row, out);  // the row whole within the text: read where it stands
      } else {
        tabPartial_.append(row);
        tabLine(out);
      }
    }
  }

  void tabLine(Text& out) {
    tab_.line(tabPartial_, out);
    tabPartial_.clear();
  }

  void finish(Text& out) {
    if (utf16_) {
      Text text;
      unsigned odd = 0;
      const bool oddByte = utf16Decoder_.finish(text, &odd);
      process(text, out);
      if (oddByte) {
        const int64_t line = tabDelimited_ ? tab_.lines() + 1 : 0;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", odd);
        warn_((line > 0 ? lineName(line) : Text("data.txt: ")) + "the UTF-16 file ends in an odd byte (0x" + hex +
              "), which was left out.");
      }
    }
    if (tabDelimited_) {
      if (!tabPartial_.empty()) {
        if (tabPartial_.back() == '\r') tabPartial_.pop_back();
        tabLine(out);
      }
      tab_.finish(out);
    } else {
      plain_.finish(out);
    }
  }

  Source source_;
  Warn warn_;
  RepeatCheck check_;
  PlainTextRepeats plain_;
  TabRows tab_;
  Utf16Decoder utf16Decoder_;
  bool sniffed_ = false;
  bool ended_ = false;
  bool utf16_ = false;
  bool tabDelimited_ = false;
  Text tabPartial_;
  int64_t leftOut_ = 0;
  Text names_;
};

ExportReader::ExportReader(Source source, Warn warn) : impl_(new Impl(std::move(source), std::move(warn))) {}
ExportReader::~ExportReader() = default;
bool ExportReader::next(Text& out) { return impl_->next(out); }
bool ExportReader::tabDelimited() const { return impl_->tabDelimited(); }
int64_t ExportReader::leftOut() const { return impl_->leftOut(); }
Text ExportReader::takeLeftOutNames() { return impl_->takeLeftOutNames(); }

}  // namespace av
