// The Pajek line shapes shared by the two networks.
#include "networks/pajek.h"

#include "run/console.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

Text pajekVertices(std::string_view count) {
  Text line = "*Vertices ";
  line += count;
  return line;
}

Text pajekVertices(std::string_view count, std::string_view firstMode) {
  Text line = pajekVertices(count);
  line += "   ";
  line += firstMode;
  return line;
}

namespace {

// The length of the UTF-8 sequence that a leading byte starts; 0 for a byte that cannot lead one.
int sequenceLength(unsigned char b) {
  // C0 and C1 could only start overlong forms, and bytes above F4 would lie beyond U+10FFFF, so
  // both fall through to 0, as does a stray continuation byte.
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Text withoutCutCharacter(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const int n = sequenceLength(static_cast<unsigned char>(text[i]));
    // Text in another encoding is returned whole, since a cut can only be recognised in UTF-8.
    if (n == 0) return Text(text);
    size_t j = 1;
    while (j < static_cast<size_t>(n) && i + j < text.size() && isContinuation(static_cast<unsigned char>(text[i + j])))
      ++j;
    // Stopping short of n bytes means a cut only when the text ran out: "M" plus a lone C3 has i =
    // 1, j = 1 and size 2, so "M" remains. A wrong byte in mid-text means it is not UTF-8, and
    // nothing is dropped.
    if (j < static_cast<size_t>(n)) return i + j == text.size() ? Text(text.substr(0, i)) : Text(text);
    i += n;
  }
  return Text(text);
}

Text pajekVertex(std::string_view number, std::string_view fieldLabel) {
  const Text label = withoutCutCharacter(fieldLabel);
  Text line;
  line.reserve(number.size() + label.size() + 5);
  line += number;
  line += "   \"";
  for (char c : label) line += (c == '"') ? '\'' : c;
  line += '"';
  return line;
}

Text pajekArc(std::string_view source, std::string_view target) {
  Text line;
  // The 8 is three blanks, one blank between the fields, and the closing three blanks with the
  // weight 1.
  line.reserve(source.size() + target.size() + 8);
  line += "   ";
  line += source;
  line += ' ';
  line += target;
  line += "   1";
  return line;
}

Text recordNumberField(std::string_view nr) { return SUBSTR(nr, 2); }

void writeRecordVertices() {
  AV_CALL("writeRecordVertices");
  DBSELECTAREA(1);
  // With an index in control the rows would come in key order, and the vertex numbers taken from
  // RECNO would not ascend from 1.
  ORDLISTCLEAR();
  const int crPos = FIELDPOS("cr");
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    QOUT(pajekVertex(LTRIM(STR(RECNO())), TRIM(FIELDVIEW(crPos))));
    DBSKIP();
  }
}

}  // namespace av
