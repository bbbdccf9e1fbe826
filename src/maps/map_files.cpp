// Writing a map as Pajek network, Pajek partition and VOSviewer JSON.
#include "maps/map_files.h"

#include <cmath>
#include <string>

namespace av::maps {
namespace {

// Turns a finished MapSummary into the texts of its three files, in memory and without touching
// the disk. Items are numbered by their place in map.items plus one, and the zero-based link ends
// get the same plus one, so the three texts agree only while items keeps its order. Labels pass
// through pajekLabel or jsonString before they are put between quotes, and positions through
// coordinate. Clusters and positions must have been filled in beforehand, since they are written
// as they stand.
constexpr std::string_view kEnd = "\r\n";

// The length of the UTF-8 sequence that starts at s[i], 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  size_t n = 0;
  // C0 and C1 could only begin overlong two-byte forms, so lead bytes start at C2. A continuation
  // byte in lead position, such as 0x80, falls through to the last branch and gives 0.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are looked at: a sequence cut off by the end of the
  // text gives 0 instead of a read past the view.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if (b == 0xE0 && byte(i + 1) < 0xA0) return 0;
  if (b == 0xED && byte(i + 1) > 0x9F) return 0;
  if (b == 0xF0 && byte(i + 1) < 0x90) return 0;
  if (b == 0xF4 && byte(i + 1) > 0x8F) return 0;
  return n;
}

Text number(int64_t n) { return std::to_string(n); }

}  // namespace

Text coordinate(double value) {
  // Rounds once, to whole ten-thousandths, and goes on in integers: -1.23456 becomes -12346, then
  // whole 1 and part 2346, written "-1.2346".
  const long long scaled = std::llround(value * 10000.0);
  const long long whole = (scaled < 0 ? -scaled : scaled) / 10000;
  const long long part = (scaled < 0 ? -scaled : scaled) % 10000;
  Text digits = std::to_string(part);
  // The sign is taken from the rounded number, so -0.00001 gives "0.0000" and not "-0.0000".
  Text out = scaled < 0 ? "-" : "";
  // A part of 50 has two digits and gets two zeros in front, ".0050". The part stays below 10000,
  // so the padding length cannot go negative.
  out += std::to_string(whole) + "." + Text(4 - digits.size(), '0') + digits;
  return out;
}

Text pajekLabel(std::string_view label) {
  Text out(label);
  for (char& c : out) {
    if (c == '"') c = '\'';
    // The cast keeps bytes from 128 up out of this test; where char is signed they would compare
    // as negative and turn into blanks.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return out;
}

Text jsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  Text out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
    } else if (b < 32) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
    } else if (b < 128) {
      out += static_cast<char>(b);
      ++i;
    } else if (const size_t n = utf8Length(bytes, i); n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // One Latin-1 byte becomes its two-byte UTF-8 form: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
      ++i;
    }
  }
  out += '"';
  return out;
}

Text pajekNetwork(const MapSummary& map) {
  Text out = "*Vertices " + number(static_cast<int64_t>(map.items.size()));
  out += kEnd;
  for (size_t v = 0; v < map.items.size(); ++v) {
    out += number(static_cast<int64_t>(v + 1)) + " \"" + pajekLabel(map.items[v].label) + "\"";
    out += kEnd;
  }
  out += "*Edges";
  out += kEnd;
  for (const Edge& e : map.links) {
    out += number(e.a + 1) + " " + number(e.b + 1) + " " + number(e.weight);
    out += kEnd;
  }
  return out;
}

Text pajekPartition(const MapSummary& map) {
  Text out = "*Vertices " + number(static_cast<int64_t>(map.items.size()));
  out += kEnd;
  for (const MapItem& item : map.items) {
    out += number(item.cluster);
    out += kEnd;
  }
  return out;
}

Text vosviewerJson(const MapSummary& map) {
  std::vector<int64_t> links(map.items.size(), 0);
  std::vector<int64_t> strength(map.items.size(), 0);
  for (const Edge& e : map.links) {
    for (const int32_t v : {e.a, e.b}) {
      // A link counts at both of its ends: links 0-1 of weight 3 and 0-2 of weight 5 give item 0
      // two links and strength 8. Both ends must be valid indexes into map.items.
      ++links[static_cast<size_t>(v)];
      strength[static_cast<size_t>(v)] += e.weight;
    }
  }
  Text weightName = map.countName;  // "citations" weighs as "Citations"
  if (!weightName.empty()) weightName[0] = upperByte(weightName[0]);
  const Text countName = jsonString(weightName);
  Text out = "{\"network\":{\"items\":[";
  for (size_t v = 0; v < map.items.size(); ++v) {
    const MapItem& item = map.items[v];
    out += v == 0 ? "" : ",";
    out += kEnd;
    out += "{\"id\":" + number(static_cast<int64_t>(v + 1)) + ",\"label\":" + jsonString(item.label) +
           ",\"x\":" + coordinate(item.at.x) + ",\"y\":" + coordinate(item.at.y) +
           ",\"cluster\":" + number(item.cluster) + ",\"weights\":{" + countName + ":" + number(item.count) +
           ",\"Links\":" + number(links[v]) + ",\"Total link strength\":" + number(strength[v]) + "}}";
  }
  out += "],\"links\":[";
  for (size_t i = 0; i < map.links.size(); ++i) {
    const Edge& e = map.links[i];
    out += i == 0 ? "" : ",";
    out += kEnd;
    out += "{\"source_id\":" + number(e.a + 1) + ",\"target_id\":" + number(e.b + 1) +
           ",\"strength\":" + number(e.weight) + "}";
  }
  out += "]},";
  out += kEnd;
  // The first closing brace ends "info", the second the outer object opened before "network".
  out += "\"info\":{\"title\":" + jsonString(map.title) + "}}";
  out += kEnd;
  return out;
}

}  // namespace av::maps
