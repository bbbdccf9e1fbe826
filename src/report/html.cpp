// Escaping of table bytes for the report page and the number texts it shows.
#include "report/html.h"

namespace av {
namespace {

// The length of the UTF-8 character that starts with lead byte b (0: b starts none), and whether
// the text from i on holds all of it. Overlong forms, surrogates and values past U+10FFFF are refused.
size_t characterLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return n;
}

// True when the bytes from i to the end are the start of a character that the end cut off.
bool cutAtEnd(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
  if (n == 0 || i + n <= s.size()) return false;
  for (size_t k = i + 1; k < s.size(); ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// Walks the characters of s: each call of `emit` gets the HTML text of one character.
template <typename Emit>
void forEachCharacter(std::string_view s, Emit emit) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '&':
          emit("&amp;");
          break;
        case '<':
          emit("&lt;");
          break;
        case '>':
          emit("&gt;");
          break;
        case '"':
          emit("&quot;");
          break;
        case '\'':
          emit("&#39;");
          break;
        default:
          if (b < 0x20 || b == 0x7F) {
            emit(" ");
          } else {
            emit(std::string_view(&s[i], 1));
          }
      }
      ++i;
      continue;
    }
    const size_t n = characterLength(s, i);
    if (n > 0) {
      emit(s.substr(i, n));
      i += n;
    } else if (cutAtEnd(s, i)) {
      return;
    } else {
      emit("\xEF\xBF\xBD");
      ++i;
    }
  }
}

// Advance widths of the printable ASCII characters (32 to 126), in thousandths of an em.
constexpr int16_t kAsciiWidth[95] = {
    318,  400, 459, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  // space to /
    636,  636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,  // 0 to ?
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,  // @ to O
    603,  787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,  // P to _
    500,  613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,  // ` to o
    635,  635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};      // p to ~

// The width of one character as forEachCharacter gives it (an entity stands for one ASCII sign).
int64_t pieceWidth(std::string_view piece) {
  const auto b = static_cast<unsigned char>(piece[0]);
  if (b < 0x80) return piece.size() > 1 ? 780 : kAsciiWidth[b - 32];
  // Lead bytes E3 to ED start U+3000 to U+DFFF (CJK, kana, Hangul); EF BC and EF BD the full-width
  // forms; four bytes mostly CJK too.
  const auto next = piece.size() > 1 ? static_cast<unsigned char>(piece[1]) : 0;
  const bool wide = (b >= 0xE3 && b <= 0xED) || b >= 0xF0 || (b == 0xEF && (next == 0xBC || next == 0xBD));
  return wide ? 1000 : 650;
}

}  // namespace

int64_t textWidth(std::string_view bytes, int64_t fontPx) {
  int64_t milli = 0;
  forEachCharacter(bytes, [&milli](std::string_view piece) { milli += pieceWidth(piece); });
  return (milli * fontPx + 999) / 1000;
}

Text escapeHtmlFit(std::string_view bytes, int64_t maxPx, int64_t fontPx) {
  if (textWidth(bytes, fontPx) <= maxPx) return escapeHtml(bytes);
  const int64_t room = maxPx * 1000 - 1000 * fontPx;  // the ellipsis takes about one em
  Text out;
  int64_t milli = 0;
  bool full = false;
  forEachCharacter(bytes, [&](std::string_view piece) {
    if (full) return;
    milli += pieceWidth(piece) * fontPx;
    if (milli > room) {
      full = true;
      return;
    }
    out += piece;
  });
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\xE2\x80\xA6";
}

Text escapeHtml(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  forEachCharacter(bytes, [&out](std::string_view piece) { out += piece; });
  return out;
}

Text escapeHtmlShort(std::string_view bytes, size_t maxChars) {
  if (shownChars(bytes) <= maxChars) return escapeHtml(bytes);
  Text out;
  size_t shown = 0;
  const size_t keep = maxChars > 0 ? maxChars - 1 : 0;
  forEachCharacter(bytes, [&](std::string_view piece) {
    if (shown < keep) out += piece;
    ++shown;
  });
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\xE2\x80\xA6";  // the ellipsis
}

size_t shownChars(std::string_view bytes) {
  size_t n = 0;
  forEachCharacter(bytes, [&n](std::string_view) { ++n; });
  return n;
}

Text digits(int64_t n) {
  if (n == 0) return "0";
  const bool negative = n < 0;
  // Works on the magnitude as unsigned, so that the lowest value has one too.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  Text out;
  while (u > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return negative ? "-" + out : out;
}

Text groupDigits(int64_t n) {
  const Text plain = digits(n);
  const size_t sign = plain[0] == '-' ? 1 : 0;
  Text out = plain.substr(0, sign);
  const size_t count = plain.size() - sign;
  for (size_t k = 0; k < count; ++k) {
    if (k > 0 && (count - k) % 3 == 0) out += ',';
    out += plain[sign + k];
  }
  return out;
}

Text doiLink(std::string_view doi) {
  static const char kHex[] = "0123456789ABCDEF";
  Text out = "https://doi.org/";
  for (const char c : doi) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       Text("-._~/:;()").find(c) != Text::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace av
