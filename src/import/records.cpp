// data2.txt into the line table, then the first pass over the lines: one core row per record with
// its identifier and the fields that the input gives on a single line.
#include <array>

#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

namespace {

constexpr std::string_view kRecordTag = "PT ";

enum class Kind { Text, Number, Reprint };

// A single-line tag and the core field that receives its line.
struct SingleLineTag {
  std::string_view tag;
  std::string_view field;
  Kind kind;
};

constexpr std::array<SingleLineTag, 23> kSingleLineTags = {{
    {"LA ", "la", Kind::Text},    {"DT ", "dt", Kind::Text},   {"SN ", "sn", Kind::Text},
    {"PU ", "pu", Kind::Text},    {"TC ", "tc", Kind::Number}, {"BP ", "bp", Kind::Text},
    {"EP ", "ep", Kind::Text},    {"PG ", "pg", Kind::Text},   {"J9 ", "j9", Kind::Text},
    {"PY ", "py", Kind::Text},    {"PD ", "pd", Kind::Text},   {"VL ", "vl", Kind::Text},
    {"IS ", "is", Kind::Text},    {"UT ", "ut", Kind::Text},   {"PM ", "pmid", Kind::Text},
    {"RP ", "rp", Kind::Reprint}, {"DE ", "de", Kind::Text},   {"NR ", "nref", Kind::Number},
    {"GA ", "ga", Kind::Text},    {"Z9 ", "z9", Kind::Number}, {"U1 ", "u1", Kind::Number},
    {"U2 ", "u2", Kind::Number},  {"DI ", "doi", Kind::Text},
}};

int tagIndex(std::string_view tag) {
  for (size_t i = 0; i < kSingleLineTags.size(); ++i) {
    if (tag == kSingleLineTags[i].tag) return static_cast<int>(i);
  }
  return -1;
}

constexpr int64_t kProgressStep = 4096;

}  // namespace

void loadLines() {
  AV_CALL("loadLines");
  DEVPOS(13, 1);
  DEVOUT("Processing. Please wait.");
  DBSELECTAREA(1);
  DBUSEAREA("data");
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  // The tag and its blank go to fieldn, the text from the fourth character stays in data. Each
  // row is split as it is loaded, so one pass gives what splitting all tags first and then all
  // texts gives.
  const int dataPos = FIELDPOS("data");
  const int tagPos = FIELDPOS("fieldn");
  bool anyRecord = false;
  DBSDF(Exchange::Import, "data2.txt", [&] {
    // Both parts are copied out of the row before it is changed.
    const std::string_view line = FIELDVIEW(dataPos);
    const Text tag = SUBSTR(line, 1, 3);
    const Text text = SUBSTR(line, 4);
    if (tag == kRecordTag) anyRecord = true;
    FIELDPUT(tagPos, tag);
    FIELDPUT(dataPos, text);
    const int64_t done = RECNO().asInt();
    if (done % kProgressStep == 0) {
      checkInterrupt();
      showProgress("Loading lines", done, 0);
    }
  });

  // An export without a single record would otherwise end in empty tables and no message.
  if (!anyRecord) {
    warn("data.txt holds no records in the Plain Text format (no line begins with \"PT \").");
  }

  DBGOTOP();
  resetSession();
  SET(8, "on");
}

void writeRecords() {
  AV_CALL("writeRecords");
  DBSELECTAREA(2);
  DBUSEAREA("core");
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  const int nrPos = FIELDPOS("nr");
  std::array<int, kSingleLineTags.size()> fieldPos{};
  for (size_t i = 0; i < kSingleLineTags.size(); ++i) fieldPos[i] = FIELDPOS(kSingleLineTags[i].field);

  DBSELECTAREA(1);
  DBUSEAREA("data");
  const int tagPos = FIELDPOS("fieldn");
  const int64_t total = RECCOUNT().asInt();
  DBGOTOP();
  int64_t k = 1;
  DBLOCATE([tagPos] { return contains("PT", FIELDTEXT(tagPos)); });
  DBSKIP(1);

  std::array<Text, kSingleLineTags.size()> values;
  while (!DBEOF()) {
    values.fill(" ");
    // The record's lines up to the next PT line; a tag's value is its whole line, cut pieces joined.
    while (FIELDTEXT(tagPos) != kRecordTag && !DBEOF()) {
      const int i = tagIndex(FIELDTEXT(tagPos));
      if (i >= 0) values[i] = joinedLine();
      DBSKIP(1);
    }

    DBSELECTAREA(2);
    DBAPPEND();
    FIELDPUT(nrPos, "n" + std::to_string(k));
    for (size_t i = 0; i < kSingleLineTags.size(); ++i) {
      switch (kSingleLineTags[i].kind) {
        case Kind::Text:
          FIELDPUT(fieldPos[i], values[i]);
          break;
        case Kind::Number:
          FIELDPUT(fieldPos[i], VAL(values[i]));
          break;
        case Kind::Reprint:
          FIELDPUT(fieldPos[i], STRTRAN(values[i], kCutMarker, ""));
          break;
      }
    }

    DBSELECTAREA(1);
    if (k % kProgressStep == 0) {
      checkInterrupt();
      showProgress("Writing records", RECNO().asInt(), total);
    }
    if (FIELDTEXT(tagPos) != kRecordTag) break;
    ++k;
    DBSKIP(1);
  }
}

}  // namespace av
