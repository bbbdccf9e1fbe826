// The join rule for the pieces of a cut line: a piece ending with the cut marker "|||" and the
// continuation row after it are one line of the input again.
#include "import/passes.h"
#include "run/trace.h"
#include "tablestore/store.h"

namespace av {

bool endsWithCutMarker(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return end >= kCutMarker.size() && text.substr(end - kCutMarker.size(), kCutMarker.size()) == kCutMarker;
}

Text joinedLine() {
  AV_CALL("JOINEDLINE");
  const int dataPos = FIELDPOS("data");
  const int tagPos = FIELDPOS("fieldn");
  Text line = TRIM(FIELDVIEW(dataPos));
  while (endsWithCutMarker(line)) {
    DBSKIP(1);
    if (DBEOF() || FIELDTEXT(tagPos) != kContinuationTag) {
      // The marker ends the line after all: stay on the last row joined.
      DBSKIP(-1);
      break;
    }
    line.resize(line.size() - kCutMarker.size());
    line += TRIM(FIELDVIEW(dataPos));
  }
  return line;
}

}  // namespace av
