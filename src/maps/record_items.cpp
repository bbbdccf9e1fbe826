// Reading the records' item sets from the line table, cr.dbf and core.dbf.
#include "maps/record_items.h"

#include <algorithm>

#include "run/console.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av::maps {
namespace {

// Reads the import's tables row by row and hands the data on record by record. readLineTable feeds
// a LineFieldReader, which puts cut lines together and calls back once for each record; itemsOf
// then turns those fields into authors, countries and keywords. readCitedReferences groups
// neighbouring rows of cr, and readRecords lists the rows of core. The table functions open their
// own table and finish with DBCLOSEALL, so a callback must not start another reading.
constexpr std::string_view kCutMarker = "|||";
constexpr std::string_view kContinuation = "   ";

bool endsWithCut(std::string_view line) {
  return line.size() >= kCutMarker.size() && line.substr(line.size() - kCutMarker.size()) == kCutMarker;
}

// The number of the record that a cr row names: the digits of its nr after the "n".
int64_t recordNumber(std::string_view nr) {
  int64_t k = 0;
  // Skips the first character unseen and stops at the first non-digit: "n12" gives 12, while "n"
  // or an empty text gives 0, which is no record number.
  for (size_t i = 1; i < nr.size() && nr[i] >= '0' && nr[i] <= '9'; ++i) k = k * 10 + (nr[i] - '0');
  return k;
}

}  // namespace

void LineFieldReader::row(std::string_view tag, std::string_view data) {
  if (!started_) {
    // Rows before the first PT are ignored. That first tag only has to contain "PT"; later ones
    // must equal "PT " exactly.
    if (tag.find("PT") == std::string_view::npos) return;
    started_ = true;
    fields_ = RecordFields{};
    fields_.record = 1;
    return;
  }
  if (tag == "PT ") {
    endRecord();
    return;
  }
  if (tag == kContinuation) {
    // Continuations of a field that is not collected are dropped. Past this test lines_ holds at
    // least one line, because a field is opened together with its first line, so back() is valid.
    if (field_ == Field::None) return;
    const std::string_view text = trimmedView(data);
    if (cut_) {
      Text& last = lines_.back();
      // The marker goes and the next row is joined without a blank: "Univ of Cali|||" and "fornia"
      // become one line, "Univ of California".
      last.resize(last.size() - kCutMarker.size());
      last += text;
    } else {
      lines_.emplace_back(text);
    }
    // Tested again after joining, since the added piece may itself be cut and continue in the next
    // row.
    cut_ = endsWithCut(lines_.back());
    return;
  }
  // A new tag closes the open field even if it is not collected itself; field_ is then None, and
  // the rows continuing it are skipped.
  endField();
  if (tag == "AU ") {
    field_ = Field::Authors;
  } else if (tag == "C1 ") {
    field_ = Field::Addresses;
  } else if (tag == "DE " || tag == "ID ") {
    field_ = Field::Keywords;
  } else {
    return;
  }
  const std::string_view text = trimmedView(data);
  lines_.emplace_back(text);
  cut_ = endsWithCut(text);
}

void LineFieldReader::endField() {
  switch (field_) {
    case Field::None:
      break;
    case Field::Authors:
      fields_.authors.insert(fields_.authors.end(), lines_.begin(), lines_.end());
      break;
    case Field::Addresses:
      fields_.addresses.insert(fields_.addresses.end(), lines_.begin(), lines_.end());
      break;
    case Field::Keywords:
      // Keeps the last keyword of one field apart from the first of the next. Lines within a field
      // get a blank instead, so "network" and "analysis" on two lines stay one keyword.
      if (!fields_.keywords.empty()) fields_.keywords += ';';
      for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) fields_.keywords += ' ';
        fields_.keywords += lines_[i];
      }
      break;
  }
  field_ = Field::None;
  lines_.clear();
  cut_ = false;
}

void LineFieldReader::endRecord() {
  endField();
  // The callback gets a reference to fields_, which is replaced right after, so it must copy what
  // it wants to keep.
  each_(fields_);
  const int64_t next = fields_.record + 1;
  fields_ = RecordFields{};
  fields_.record = next;
}

void LineFieldReader::end() {
  // The last record has no PT row after it and is delivered here. With started_ cleared, a second
  // call delivers nothing.
  if (started_) endRecord();
  started_ = false;
}

void itemsOf(const RecordFields& fields, RecordItems& items) {
  items.authors.clear();
  items.countries.clear();
  items.keywords.clear();
  ItemText item;
  for (const Text& line : fields.authors) {
    if (readAuthor(line, item)) items.authors.push_back(item);
  }
  std::vector<std::string_view> keys;
  for (const ItemText& a : items.authors) keys.push_back(a.key);
  std::sort(keys.begin(), keys.end());
  // Distinct keys are counted, so an author listed twice counts once. Above the limit the record
  // gives no authors at all, but still its countries and keywords. The keys are views into
  // items.authors, which therefore changes only after the count.
  if (static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin()) > kMostAuthors) items.authors.clear();
  for (const Text& line : fields.addresses) {
    if (readCountry(line, item)) items.countries.push_back(item);
  }
  readKeywords(fields.keywords, items.keywords);
}

void readLineTable(const std::function<void(const RecordFields&)>& each) {
  AV_CALL("readLineTable");
  DBUSEAREA("data");
  const int tagPos = FIELDPOS("fieldn");
  const int dataPos = FIELDPOS("data");
  if (tagPos == 0 || dataPos == 0) {  // not a line table (or none open): no records to read
    DBCLOSEALL();
    return;
  }
  const int64_t total = RECCOUNT().asInt();
  int64_t done = 0;
  LineFieldReader reader(each);
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    reader.row(FIELDVIEW(tagPos), FIELDVIEW(dataPos));
    // The low 14 bits are zero at every 16384th row.
    if ((++done & 16383) == 0) showProgress("Science maps: lines", done, total);
    DBSKIP();
  }
  reader.end();
  DBCLOSEALL();
}

void readCitedReferences(const std::function<void(int64_t, const std::vector<ItemText>&)>& each) {
  AV_CALL("readCitedReferences");
  DBUSEAREA("cr");
  const int nrPos = FIELDPOS("nr");
  const int crPos = FIELDPOS("cr");
  if (nrPos == 0 || crPos == 0) {
    DBCLOSEALL();
    return;
  }
  const int64_t total = RECCOUNT().asInt();
  int64_t done = 0;
  std::vector<ItemText> refs;
  Text nr;
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    const std::string_view rowNr = trimmedView(FIELDVIEW(nrPos));
    // Only neighbouring rows are grouped, so the rows of a record must stand together; an nr that
    // came back later would be reported as a second group.
    if (rowNr != nr) {
      // Called before nr is overwritten, because the references gathered so far belong to the old
      // number.
      if (!refs.empty()) each(recordNumber(nr), refs);
      refs.clear();
      nr = Text(rowNr);
    }
    const std::string_view text = trimmedView(FIELDVIEW(crPos));
    refs.push_back(ItemText{Text(text), Text(text)});
    if ((++done & 16383) == 0) showProgress("Science maps: cited references", done, total);
    DBSKIP();
  }
  if (!refs.empty()) each(recordNumber(nr), refs);
  DBCLOSEALL();
}

std::vector<RecordEntry> readRecords() {
  AV_CALL("readRecords");
  DBUSEAREA("core");
  const int keyPos = FIELDPOS("cr");
  const int tcPos = FIELDPOS("tc");
  std::vector<RecordEntry> records;
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    RecordEntry entry;
    if (keyPos > 0) entry.label = LOWER(trimmedView(FIELDVIEW(keyPos)));
    if (tcPos > 0) entry.timesCited = FIELDNUM(tcPos).asInt();
    // Added even when a column is absent, so that entry k stays record k + 1, the numbering by
    // which CouplingCounter matches references to records.
    records.push_back(std::move(entry));
    DBSKIP();
  }
  DBCLOSEALL();
  return records;
}

int64_t lineTableRows() {
  DBUSEAREA("data");
  // Read before DBCLOSEALL, since the count is that of the table open in the current work area.
  const int64_t n = RECCOUNT().asInt();
  DBCLOSEALL();
  return n;
}

int64_t referenceRows() {
  DBUSEAREA("cr");
  const int64_t n = RECCOUNT().asInt();
  DBCLOSEALL();
  return n;
}

}  // namespace av::maps
