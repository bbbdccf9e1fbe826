// The second pass over the lines: the long fields of core (title, source, series, categories,
// keywords, funding, abstract) and the person tables au, af and em, with the index au.ntx on af.
#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

namespace {

// The title drops every cut marker followed by a blank.
const Text kMarkerBlank = Text(kCutMarker) + " ";
constexpr int64_t kProgressStep = 4096;

enum class LongField { Title, Category, Terms, Funding, Abstract, Source };

struct LongTag {
  std::string_view tag;
  LongField kind;
  std::string_view field;
  std::string_view memo;  // the memo field that keeps the whole text, when the field has one
};

// In the order the tags are tested.
constexpr LongTag kLongTags[] = {
    {"TI ", LongField::Title, "ti", ""},          {"SC ", LongField::Category, "sc", ""},
    {"WC ", LongField::Category, "wc", ""},       {"DE ", LongField::Terms, "de", ""},
    {"ID ", LongField::Terms, "id", ""},          {"FU ", LongField::Funding, "fu", "fu_long"},
    {"FX ", LongField::Funding, "fx", "fx_long"}, {"AB ", LongField::Abstract, "", "ab"},
    {"SO ", LongField::Source, "so", ""},         {"SE ", LongField::Source, "se", ""},
};

struct PersonTag {
  std::string_view tag;
  int area;
};

constexpr PersonTag kPersonTags[] = {{"AU ", 3}, {"AF ", 4}, {"EM ", 5}};

// The state of the pass: where the fields are and the identifier of the current record.
struct Pass {
  int dataPos = 0;
  int tagPos = 0;
  Text nr;
};

Text tagOf(const Pass& pass) { return FIELDTEXT(pass.tagPos); }

bool onContinuation(const Pass& pass) { return tagOf(pass) == kContinuationTag && !DBEOF(); }

// One join step: at a cut the marker goes and the piece follows with nothing between; otherwise
// the accumulator loses its trailing blanks and one blank precedes the continuation line.
// The accumulator is trimmed in place, so that a field of many pieces is joined in linear time.
void trimInPlace(Text& text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  text.resize(n);
}

// Returns the position at which the continuation starts in the accumulator.
size_t joinStep(Text& accumulator, std::string_view next) {
  if (endsWithCutMarker(accumulator)) {
    trimInPlace(accumulator);
    accumulator.resize(accumulator.size() - kCutMarker.size());
  } else {
    trimInPlace(accumulator);
    accumulator += ' ';
  }
  const size_t joinedAt = accumulator.size();
  accumulator.append(next);
  return joinedAt;
}

// The title's removal of every "||| " (marker and blank). A cut marker that ends the text (the piece
// just joined was cut again) stays for the next join step, which takes it out.
Text withoutMarkerBlanks(const Text& accumulator) {
  if (!endsWithCutMarker(accumulator)) return STRTRAN(accumulator, kMarkerBlank, "");
  const Text text = TRIM(accumulator);
  return STRTRAN(text.substr(0, text.size() - kCutMarker.size()), kMarkerBlank, "") + Text(kCutMarker);
}

// withoutMarkerBlanks after a join step, in time linear in the piece when the text before the join
// held no "||| " (`clean`): a new one can then start only within the last three bytes before the
// piece, and a text without one is left as the removal would leave it.
void removeMarkerBlanks(Text& accumulator, size_t joinedAt, bool& clean) {
  const bool cut = endsWithCutMarker(accumulator);
  if (clean) {
    std::string_view scanned = accumulator;
    if (cut) {
      size_t end = scanned.size();
      while (end > 0 && scanned[end - 1] == ' ') --end;
      scanned = scanned.substr(0, end - kCutMarker.size());
    }
    const size_t from = joinedAt < kCutMarker.size() ? 0 : joinedAt - kCutMarker.size();
    if (scanned.find(kMarkerBlank, from) == std::string_view::npos) {
      if (cut) trimInPlace(accumulator);
      return;
    }
  }
  accumulator = withoutMarkerBlanks(accumulator);
  clean = accumulator.find(kMarkerBlank) == Text::npos;
}

// A long field: the tag line and its run of continuation lines, written into the current core row
// once the run has ended (each field ends with the value of its last line).
void longField(const Pass& pass, const LongTag& tag) {
  Text accumulator = FIELDTEXT(pass.dataPos);
  DBSKIP(1);
  int continuations = 0;
  bool clean = false;  // the title text holds no "||| " (not known for the tag line)
  while (onContinuation(pass)) {
    const size_t joinedAt = joinStep(accumulator, FIELDVIEW(pass.dataPos));
    ++continuations;
    if (tag.kind == LongField::Title) removeMarkerBlanks(accumulator, joinedAt, clean);
    if (tag.kind == LongField::Source) trimInPlace(accumulator);
    DBSKIP(1);
  }
  // A title whose last piece ends with the marker (the export ends without a line break) loses it:
  // the removal of "||| " after a continuation row finds the marker and the blank that fills the row.
  if (tag.kind == LongField::Title && continuations > 0 && endsWithCutMarker(accumulator)) {
    trimInPlace(accumulator);
    accumulator.resize(accumulator.size() - kCutMarker.size());
  }

  DBSELECTAREA(2);
  switch (tag.kind) {
    case LongField::Title:
    case LongField::Category:
    case LongField::Source:
      FIELDPUT(tag.field, accumulator);
      break;
    case LongField::Terms:
      FIELDPUT(tag.field, continuations > 0 ? LTRIM(SUBSTR(accumulator, 1, 254)) : accumulator);
      break;
    case LongField::Funding:
      FIELDPUT(tag.field, accumulator);
      if (continuations > 0) FIELDPUT(tag.memo, TRIM(accumulator));
      break;
    case LongField::Abstract:
      FIELDPUT(tag.memo, accumulator);
      break;
  }
  DBSELECTAREA(1);
}

void appendPerson(const Pass& pass, int area, int counter, const Text& line) {
  DBSELECTAREA(area);
  DBAPPEND();
  FIELDPUT("au", line);
  FIELDPUT("nr", pass.nr);
  FIELDPUT("aunr", Number(counter));
  DBSELECTAREA(1);
}

// A person field: one row per line of the field, the pieces of a cut line joined into one.
void personField(const Pass& pass, int area) {
  int counter = 1;
  appendPerson(pass, area, counter, joinedLine());
  DBSKIP(1);
  while (onContinuation(pass)) {
    ++counter;
    appendPerson(pass, area, counter, joinedLine());
    DBSKIP(1);
  }
}

void emptyTable(int area, std::string_view table) {
  DBSELECTAREA(area);
  DBUSEAREA(table);
  DBEVAL([] { DBDELETE(); });
  DBPACK();
}

}  // namespace

void longFieldsAndPersons() {
  AV_CALL("longFieldsAndPersons");
  resetSession();
  CLS();
  SET(8, "on");
  DEVPOS(14, 1);
  DEVOUT("Processing. Please wait.");

  DBSELECTAREA(1);
  DBUSEAREA("data");
  DBSELECTAREA(2);
  DBUSEAREA("core");
  emptyTable(3, "au");
  emptyTable(4, "af");
  emptyTable(5, "em");

  DBSELECTAREA(2);
  Pass pass;
  pass.nr = FIELDTEXT("nr");
  DBSELECTAREA(1);
  pass.dataPos = FIELDPOS("data");
  pass.tagPos = FIELDPOS("fieldn");
  const int64_t total = RECCOUNT().asInt();
  DBLOCATE([&pass] { return contains("PT", tagOf(pass)); });
  DBSKIP(1);

  int64_t turns = 0;
  while (!DBEOF()) {
    if (++turns % kProgressStep == 0) {
      checkInterrupt();
      showProgress("Long fields and persons", RECNO().asInt(), total);
    }
    const Text tag = tagOf(pass);
    if (tag == "PT ") {
      DBSELECTAREA(2);
      DBSKIP(1);
      pass.nr = FIELDTEXT("nr");
      DBSELECTAREA(1);
      DBSKIP(1);
      continue;
    }
    const LongTag* longTag = nullptr;
    for (const LongTag& t : kLongTags) {
      if (tag == t.tag) longTag = &t;
    }
    if (longTag != nullptr) {
      longField(pass, *longTag);
      continue;
    }
    int personArea = 0;
    for (const PersonTag& t : kPersonTags) {
      if (tag == t.tag) personArea = t.area;
    }
    if (personArea != 0) {
      personField(pass, personArea);
      continue;
    }
    DBSKIP(1);
  }

  DBSELECTAREA(4);
  const int auPos = FIELDPOS("au");
  DBCREATEINDEX("au", "au", [auPos] { return FIELDTEXT(auPos); });
  resetSession();
}

}  // namespace av
