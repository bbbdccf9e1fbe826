// Structure tables, table copies, fixed-width import and delimited export and import.
#include <cstring>

#include "tablestore/damaged_files.h"
#include "tablestore/file_names.h"
#include "tablestore/progress.h"
#include "tablestore/store.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/store_internal.h"

namespace av {

namespace {

// Serves both as the size of one read in LineReader and as the amount of text delimExport gathers
// before it writes.
constexpr size_t kTextBlock = 1 << 20;

// The order of these four columns matters: DBCOPYXSTRUCT fills them by position, while DBCREATE
// looks them up by name.
std::vector<FieldDef> structureFields() {
  return {{"FIELD_NAME", "C", 10, 0}, {"FIELD_TYPE", "C", 1, 0}, {"FIELD_LEN", "N", 3, 0}, {"FIELD_DEC", "N", 3, 0}};
}

std::vector<FieldDef> definitionsOf(const std::vector<Field>& fields) {
  std::vector<FieldDef> defs;
  for (const Field& f : fields) defs.push_back({f.name, std::string(1, f.type), f.width, f.decimals});
  return defs;
}

// Reads a text file line by line: lines end in CR LF only, and a 0x1A that is the file's last byte
// is the end-of-file mark, not data.
class LineReader {
 public:
  explicit LineReader(OsFile& file) : file_(file) {}
  // A last line without CR LF still counts: "a\r\nb" gives "a", then "b", then false, while
  // "a\r\n" gives "a" and then false. An empty line between two line ends comes back as an empty
  // string with true.
  bool next(std::string* line) {
    while (true) {
      // The search starts again at the first unread byte after each fill, so a CR LF split between
      // two blocks is still found.
      const size_t crlf = buffer_.find("\r\n", pos_);
      if (crlf != std::string::npos) {
        line->assign(buffer_, pos_, crlf - pos_);
        pos_ = crlf + 2;
        return true;
      }
      if (atEnd_) {
        if (pos_ >= buffer_.size()) return false;
        line->assign(buffer_, pos_, std::string::npos);
        pos_ = buffer_.size();
        return true;
      }
      fill();
    }
  }
  bool failed() const { return failed_; }

 private:
  void fill() {
    // Only the consumed part goes; the start of an unfinished line stays in front of the new
    // block, and the buffer grows until a line longer than one block is whole.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t old = buffer_.size();
    buffer_.resize(old + kTextBlock);
    const int64_t got = file_.read(&buffer_[old], kTextBlock);
    buffer_.resize(old + static_cast<size_t>(got > 0 ? got : 0));
    // A read error ends the text as the end of the file does: what is buffered is still handed out
    // as lines, so callers must ask failed() after their loop.
    if (got < 0) failed_ = true;
    if (got <= 0) {
      atEnd_ = true;
      if (!buffer_.empty() && buffer_.back() == '\x1A') buffer_.pop_back();
    }
  }
  OsFile& file_;
  std::string buffer_;
  size_t pos_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

bool openText(OsFile& file, const std::string& path, const char* subsystem) {
  if (!retryWhileFailing([&] { return file.open(path, false, false); },
                         [&] { return errors::textOpen(subsystem, path, file.error()); })) {
    return false;
  }
  return true;
}

// True when the bytes of an N field without decimals are already as the copy would lay them out:
// blanks, then an integer of at most 18 digits without leading zeros, to the end of the field.
bool laidOutInteger(const char* bytes, int width) {
  int p = 0;
  while (p < width && bytes[p] == ' ') ++p;
  // A blank field is not accepted, so appendCopy writes it anew through numberFieldBytes.
  if (p == width) return false;
  // Zero passes only as the single last byte: with width 4, "   0" is accepted and "  07" is not.
  if (bytes[p] == '0') return p == width - 1;
  if (bytes[p] == '-') ++p;
  if (p == width || bytes[p] < '1' || bytes[p] > '9') return false;
  const int first = p;
  while (p < width && bytes[p] >= '0' && bytes[p] <= '9') ++p;
  // The digits must reach the end of the field: with width 5, "  -12" passes and "12   " does not.
  // The sign is not counted among the 18 digits.
  return p == width && p - first <= 18;
}

// The value is worked out before any byte of dst is written, which DBSDF needs because it passes
// the same bytes as text and destination.
void putNumberText(std::string_view text, const Field& f, char* dst) { numberFieldBytes(VAL(text), f, dst); }

}  // namespace

void DBCREATE(std::string_view name) {
  OperationScope op("__DBCREATE");
  createTableFile(std::string(name), structureFields(), true);
}

void DBCREATE(std::string_view name, std::string_view source) {
  OperationScope op("__DBCREATE");
  WorkArea& a = currentWorkArea();
  a.close();
  std::unique_ptr<TableFile> src = TableFile::open(std::string(source), exclusiveSetting());
  if (!src) return;
  a.attach(std::move(src));
  const int namePos = a.table().fieldPos("FIELD_NAME");
  const int typePos = a.table().fieldPos("FIELD_TYPE");
  const int lenPos = a.table().fieldPos("FIELD_LEN");
  const int decPos = a.table().fieldPos("FIELD_DEC");
  std::vector<FieldDef> defs;
  for (int64_t r = 1; r <= a.table().count(); ++r) {
    a.goTo(r);
    FieldDef d;
    // A position of 0 means the source has no such column; the definition then gets an empty text
    // or 0 instead of reading a field.
    d.name = namePos ? a.fieldText(namePos) : std::string();
    d.type = typePos ? a.fieldText(typePos) : std::string();
    d.width = lenPos ? static_cast<int>(a.fieldNum(lenPos).asInt()) : 0;
    d.decimals = decPos ? static_cast<int>(a.fieldNum(decPos).asInt()) : 0;
    // Undoes the split that DBCOPYXSTRUCT makes for wide text fields: a length of 44 with 1
    // decimal becomes a width of 44 + 256 * 1 = 300 and no decimals.
    if (!d.type.empty() && (d.type[0] == 'C' || d.type[0] == 'c') && d.decimals != 0) {
      d.width += 256 * d.decimals;
      d.decimals = 0;
    }
    defs.push_back(d);
  }
  a.close();
  createTableFile(std::string(name), defs, true);
}

bool DBCOPYXSTRUCT(std::string_view name) {
  OperationScope op("__DBCOPYXSTRUCT");
  WorkArea& a = currentWorkArea();
  if (!a.inUse() || a.table().fields().empty()) return false;
  std::vector<Field> layout;
  normaliseFields(structureFields(), &layout);
  std::unique_ptr<TableFile> t = TableFile::create(std::string(name), layout);
  if (!t) return false;
  layout = t->fields();  // the created table's fields carry the offsets
  std::vector<char> row(static_cast<size_t>(t->recordLength()));
  for (const Field& f : a.table().fields()) {
    // The row buffer is reused for each field, so it is blanked first; otherwise a short name
    // would keep the tail of a longer one before it.
    std::memcpy(row.data(), t->blankRecord(), row.size());
    std::memcpy(row.data() + layout[0].offset, f.name.data(), std::min<size_t>(f.name.size(), 10));
    row[static_cast<size_t>(layout[1].offset)] = f.type;
    // The length column is only three digits wide, so a wide text field is split over two columns:
    // 300 is stored as length 300 % 256 = 44 and decimals 300 / 256 = 1. Other types keep their
    // own width and decimals.
    const bool wideText = f.type == 'C' && f.width > 255;
    numberFieldBytes(Number(wideText ? f.width % 256 : f.width), layout[2], row.data() + layout[2].offset);
    numberFieldBytes(Number(wideText ? f.width / 256 : f.decimals), layout[3], row.data() + layout[3].offset);
    t->append(row.data());
  }
  t->close();
  return true;
}

void DBCOPYSTRUCT(std::string_view name) {
  OperationScope op("__DBCOPYSTRUCT");
  if (WorkArea* a = usedArea()) createTableFile(std::string(name), definitionsOf(a->table().fields()), false);
}

namespace {

// Appends a copy of the record bytes rec (of the table from) to the area copy: numbers laid out
// anew, memo texts written into the copy's own memo file.
void appendCopy(TableFile& from, const char* rec, WorkArea& copy, std::vector<char>& out, const Action& eachRow) {
  // The whole record is taken, its leading deletion mark included. The source's offsets hold in
  // the copy because DBCOPY creates it with the same fields, and out must be exactly one record
  // long.
  std::memcpy(out.data(), rec, out.size());
  for (const Field& f : from.fields()) {
    char* dst = out.data() + f.offset;
    if (f.type == 'N') {
      // Integers already in the final layout skip the costly way through a number; fields with
      // decimals always take it.
      if (f.decimals != 0 || !laidOutInteger(dst, f.width)) numberFieldBytes(numberFromField(dst, f), f, dst);
    } else if (f.type == 'M') {
      // At this point dst still holds the source's memo reference, so the text must be read
      // through it before its ten bytes are replaced by the reference into the copy's memo file.
      const std::string block = copy.table().writeMemo(from.readMemo(dst));
      std::memcpy(dst, block.data(), 10);
    }
  }
  copy.appendBytes(out.data());
  if (eachRow) runInArea(copy, eachRow);
}

// A copy in index order of a table worth gathering: the walk notes the records that qualify, as many
// as the gather block holds, and they are then read in record order and copied in the walk's order.
void copyGathered(WorkArea& a, const Condition& condition, WorkArea& copy, const Action& eachRow,
                  RowProgress& progress) {
  TableFile& from = a.table();
  std::vector<char> out(static_cast<size_t>(from.recordLength()));
  std::vector<uint32_t> qualified;
  const auto copyQualified = [&] {
    from.gather(qualified);
    for (const uint32_t recno : qualified) appendCopy(from, from.record(recno), copy, out, eachRow);
    qualified.clear();
    from.dropGathered();
  };
  for (a.goTop(); !a.atPhantom(); a.skip(1)) {
    progress.step();
    if (condition && !condition()) continue;
    qualified.push_back(static_cast<uint32_t>(a.recno()));
    // A full batch is copied at once, so no more records are noted than the block can hold.
    // Batches follow one another in the order of the walk, which keeps the index order across
    // them.
    if (static_cast<int64_t>(qualified.size()) == from.gatherCapacity()) copyQualified();
  }
  // Copies the last batch, which is usually not full and so was not copied inside the loop.
  copyQualified();
}

}  // namespace

void DBCOPY(std::string_view name, const Condition& condition, const Action& eachRow) {
  OperationScope op("__DBCOPY");
  WorkArea* a = usedArea();
  if (!a) return;
  a->commit();
  a->table().flush();
  const std::vector<Field> fields = a->table().fields();
  std::unique_ptr<TableFile> target = TableFile::create(std::string(name), fields);
  if (!target) return;
  // The copy is written through an area of its own, where a row action finds it as the current
  // record and DBCLOSEALL finds it on an interrupted run.
  WorkArea& copy = copyTargetArea();
  copy.close();
  copy.attach(std::move(target), true);
  RowProgress progress("Copying rows into ", copy.table().fileName(), a->table().count());
  // Both branches copy the same records in the same order; they differ only in how the records are
  // read.
  if (a->indexed() && a->table().gatherWorthwhile()) {
    copyGathered(*a, condition, copy, eachRow, progress);
  } else {
    std::vector<char> out(static_cast<size_t>(a->table().recordLength()));
    for (a->goTop(); !a->atPhantom(); a->skip(1)) {
      progress.step();
      if (condition && !condition()) continue;
      appendCopy(a->table(), a->currentRecord(), copy, out, eachRow);
    }
  }
  copy.close();
}

void DBSDF(Exchange direction, std::string_view file, const Action& eachRow) {
  OperationScope op("__DBSDF");
  if (direction != Exchange::Import) return;
  WorkArea* a = usedArea();
  if (!a) return;
  OsFile text;
  const std::string path = withExtension(file, ".txt");
  if (!openText(text, path, "SDF")) return;
  const std::vector<Field>& fields = a->table().fields();
  // The first byte of a record is its deletion mark, which the text lines do not have.
  const size_t width = static_cast<size_t>(a->table().recordLength() - 1);
  std::vector<char> rec(static_cast<size_t>(a->table().recordLength()));
  LineReader reader(text);
  std::string line;
  RowProgress progress("Reading ", path, 0);
  while (reader.next(&line)) {
    progress.step();
    // Short lines are padded and long ones cut, so the fields can be copied in one piece: with
    // fields of 5 and 3 bytes, the line "AB" becomes "AB" and six blanks.
    line.resize(width, ' ');
    rec[0] = ' ';
    std::memcpy(rec.data() + 1, line.data(), width);
    for (const Field& f : fields) {
      char* dst = rec.data() + f.offset;
      if (f.type == 'N')
        putNumberText(std::string_view(dst, static_cast<size_t>(f.width)), f, dst);
      else if (f.type == 'M')
        std::memset(dst, ' ', 10);
    }
    a->appendBytes(rec.data());
    if (eachRow) eachRow();
  }
  // The rows read before the failure have already been appended and stay in the table.
  if (reader.failed()) raiseError(errors::readRecord(path, text.error()));
}

namespace {

// A failed write of a delimited text: the file is cut to its whole lines and noted as damaged
// before the error is raised; after Default the user is told.
void textWriteFailed(OsFile& out, const std::string& path) {
  // The error number is taken before the file is cut, because the cut works on the same OsFile and
  // may set another one.
  const int err = out.error();
  uint64_t length = 0;
  out.cutToWholeLines(out.position(), &length);
  const std::string reason = writeFailureReason(osErrorCode(err));
  // Noted before the error is raised, since a Quit there never returns. The later reportDamaged
  // finds the name already registered and only adds the warning.
  noteDamaged(path, reason);
  raiseError(errors::textWrite("DELIM", path, err));
  reportDamaged(path, reason,
                reason + "; it keeps its first " + groupedCount(length) + " bytes, up to its last whole line.");
}

void delimExport(WorkArea& a, const std::string& path, const Action& eachRow) {
  OsFile out;
  if (!retryWhileFailing([&] { return out.create(path, true); },
                         [&] { return errors::textCreate("DELIM", path, out.error()); })) {
    return;
  }
  const std::vector<Field>& fields = a.table().fields();
  std::string buffer;
  bool ok = true;
  // After the first failure ok stays false: later text is dropped unwritten and the user is not
  // asked again, though the walk and its row actions run on to the end.
  auto flush = [&]() {
    if (ok && !buffer.empty() && !out.write(buffer.data(), buffer.size())) {
      ok = false;
      textWriteFailed(out, path);
    }
    buffer.clear();
  };
  bool any = false;
  RowProgress progress("Writing ", path, a.table().count());
  for (a.goTop(); !a.atPhantom(); a.skip(1)) {
    progress.step();
    a.gatherAhead();
    // The action runs before the record's bytes are fetched and its deletion mark is tested, so
    // its changes to the row reach the text, and it also runs for deleted rows.
    if (eachRow) runInArea(a, eachRow);
    const char* rec = a.currentRecord();
    if (rec[0] == '*') continue;
    bool first = true;
    for (const Field& f : fields) {
      // Memo fields leave no empty column behind; delimImport passes over them in the same way, so
      // the remaining columns line up.
      if (f.type == 'M') continue;
      if (!first) buffer.push_back(',');
      first = false;
      std::string_view bytes(rec + f.offset, static_cast<size_t>(f.width));
      if (f.type == 'N') {
        size_t p = 0;
        while (p < bytes.size() && bytes[p] == ' ') ++p;
        // A blank number is written as zero with its decimals: two decimals give 0.00.
        if (p == bytes.size()) {
          buffer.push_back('0');
          if (f.decimals > 0) buffer.append(".").append(static_cast<size_t>(f.decimals), '0');
        } else {
          buffer.append(bytes.substr(p));
        }
      } else {
        // Trailing blanks are dropped, so a text field of blanks only becomes an empty pair of
        // quotes.
        size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == ' ') --n;
        buffer.push_back('"');
        buffer.append(bytes.substr(0, n));
        buffer.push_back('"');
      }
    }
    buffer.append("\r\n");
    any = true;
    if (buffer.size() >= kTextBlock) flush();
  }
  a.endGather();
  // The end-of-file mark follows only when a row was written; an export without rows leaves an
  // empty file.
  if (any) buffer.push_back('\x1A');
  flush();
  // The writer thread may refuse the last blocks after the last write call.
  if (ok && !out.flushWrites()) {
    ok = false;
    textWriteFailed(out, path);
  }
  // A failure to close is raised only when no write failed before, as that failure has already
  // been reported.
  if (!out.close() && ok) raiseError(errors::textWrite("DELIM", path, out.error()));
}

void delimImport(WorkArea& a, const std::string& path) {
  OsFile text;
  if (!openText(text, path, "DELIM")) return;
  const std::vector<Field>& fields = a.table().fields();
  std::vector<char> rec(static_cast<size_t>(a.table().recordLength()));
  LineReader reader(text);
  std::string line;
  RowProgress progress("Reading ", path, 0);
  while (reader.next(&line)) {
    progress.step();
    // Starting from a blank record leaves the fields that a short line does not reach blank, and
    // pads texts shorter than their field.
    std::memcpy(rec.data(), a.table().blankRecord(), rec.size());
    size_t p = 0;
    for (const Field& f : fields) {
      if (f.type == 'M') continue;
      while (p < line.size() && line[p] == ' ') ++p;
      size_t start = p;
      size_t end;
      if (p < line.size() && line[p] == '"') {
        // Inside quotes a comma is data: in "Doe, J",12 the value runs from 1 to the closing quote
        // at 7, and the separator is then sought from there and found at 8.
        start = p + 1;
        end = line.find('"', start);
      } else {
        end = line.find(',', start);
      }
      // Without a closing quote or a further comma the value takes the rest of the line, and the
      // search for a separator below then ends the row.
      if (end == std::string::npos) end = line.size();
      std::string_view value(line.data() + start, end - start);
      char* dst = rec.data() + f.offset;
      const size_t w = static_cast<size_t>(f.width);
      if (f.type == 'N') {
        putNumberText(value.substr(0, w), f, dst);
      } else {
        const size_t n = value.size() < w ? value.size() : w;
        std::memcpy(dst, value.data(), n);
      }
      // For an unquoted value, end is already the comma itself. Two commas in a row therefore give
      // an empty value, and the field after it still gets its own text.
      const size_t comma = line.find(',', end);
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
    a.appendBytes(rec.data());
  }
  if (reader.failed()) raiseError(errors::readRecord(path, text.error()));
}

}  // namespace

void DBDELIM(Exchange direction, std::string_view file, const Action& eachRow) {
  OperationScope op("__DBDELIM");
  WorkArea* a = usedArea();
  if (!a) return;
  const std::string path = withExtension(file, ".txt");
  if (direction == Exchange::Export)
    delimExport(*a, path, eachRow);
  else
    delimImport(*a, path);
}

}  // namespace av
