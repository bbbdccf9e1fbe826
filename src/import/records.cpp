// data2.txt into the line table, then the first pass over the lines: one core row per record with
// its identifier and the fields that the input gives on a single line.
#include <array>

#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/files.h"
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

// Whether data.txt is no text at all (a PDF, a zip, a word-processor file): its first bytes hold
// a control byte that no text export holds. A UTF-16 text (its byte-order mark first) is text.
bool inputIsBinary() {
  constexpr int64_t kSample = 4096;
  const int handle = FOPEN("data.txt");
  if (handle < 0) return false;
  Text head = SPACE(kSample);
  const int64_t n = FREAD(handle, head, kSample);
  FCLOSE(handle);
  if (n >= 2 && (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0)) return false;
  for (int64_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(head[static_cast<size_t>(i)]);
    const bool lineOrPage = b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1A || b == 0x1B;
    if (b < 0x20 && !lineOrPage) return true;
  }
  return false;
}

// Whether any line has the tag "PT "; the record pointer is put back.
bool anyRecordLine(int tagPos) {
  const int64_t at = RECNO().asInt();
  DBLOCATE([tagPos] { return FIELDTEXT(tagPos) == kRecordTag; });
  const bool found = !DBEOF();
  DBGOTO(at);
  return found;
}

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
  if (!anyRecord && inputIsBinary()) {
    warn("data.txt is no text file and holds no records: save the records from the Web of Science as "
         "\"Plain Text\" and name that file data.txt.");
  } else if (!anyRecord) {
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
  // A file in which no line begins with "PT " holds no record (a PDF, say, whose bytes only happen
  // to hold the letters PT in a tag's place): it makes no row rather than one of stray lines.
  if (FIELDTEXT(tagPos) != kRecordTag && !anyRecordLine(tagPos)) return;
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
