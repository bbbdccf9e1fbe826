// The pass after the cited references: the term tables de, id and wc, the citation key in core.cr
// and abstract.txt. The byte rules are the pure functions of terms.h; the pass applies them to the
// tables in the order of its steps.
#include "import/terms.h"

#include <algorithm>

#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/error.h"
#include "tablestore/file_errors.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av {

std::vector<Text> splitTermList(std::string_view stored, int64_t width) {
  std::vector<Text> terms;
  if (!looseGreater(TRIM(stored), " ")) return terms;
  Text list(stored);
  if (AT(";", list) == 0) {
    terms.push_back(SUBSTR(TRIM(stored), 1, width));
    return terms;
  }
  for (int64_t at = AT(";", list); at > 0; at = AT(";", list)) {
    terms.push_back(SUBSTR(list, 1, std::min<int64_t>(at - 1, width)));
    list = SUBSTR(list, at + 2);  // the blank after the semicolon is skipped
  }
  if (looseGreater(TRIM(list), " ")) terms.push_back(SUBSTR(list, 1, width));
  return terms;
}

Text authorWithoutCommas(std::string_view au) { return STRTRAN(au, ",", ""); }

Text citationPage(std::string_view bp, std::string_view pg) { return looseLess(TRIM(bp), " ") ? TRIM(pg) : TRIM(bp); }

Text citationKey(std::string_view author, std::string_view py, std::string_view j9, std::string_view vl,
                 std::string_view bp, std::string_view pg) {
  return TRIM(author) + ", " + TRIM(py) + ", " + TRIM(UPPER(j9)) + ", V" + TRIM(vl) + ", P" + citationPage(bp, pg);
}

Text abstractLine(std::string_view nr, std::string_view abstract) {
  const Text text = TRIM(STRTRAN(abstract, "||| ", ""));
  if (!looseGreater(text, " ")) return Text();
  return Text(nr) + "| " + text;
}

Text abstractBlockOut(std::string_view buffer, int64_t read, bool first, bool* last) {
  Text block(buffer);
  if (first) block = SUBSTR(block, 3);  // the CR LF before the first line
  *last = read < kAbstractBlock;
  return *last ? TRIM(block) : block;
}

Text abstractFileBytes(std::string_view capture) {
  Text out;
  bool first = true;
  for (size_t at = 0;; at += kAbstractBlock) {
    Text buffer = SPACE(kAbstractBlock);
    const std::string_view chunk = at < capture.size() ? capture.substr(at, kAbstractBlock) : "";
    buffer.replace(0, chunk.size(), chunk);
    bool last = false;
    out += abstractBlockOut(buffer, static_cast<int64_t>(chunk.size()), first, &last);
    first = false;
    if (last) return out;
  }
}

namespace {

// Appends one row per term of the list field `listField` of every core row to the table open in
// area 1, whose fields are (nr, term, position). Core is opened in area 2 at its first row.
void splitListField(std::string_view listField, int64_t width, std::string_view termField,
                    std::string_view positionField, std::string_view phase) {
  AV_CALL("SPLITLIST");
  DBSELECTAREA(1);
  const int nrOut = FIELDPOS("nr");
  const int termOut = FIELDPOS(termField);
  const int positionOut = FIELDPOS(positionField);
  DBSELECTAREA(2);
  DBUSEAREA("core");
  const int nrIn = FIELDPOS("nr");
  const int listIn = FIELDPOS(listField);
  const int64_t total = RECCOUNT().asInt();
  for (int64_t done = 0; !DBEOF(); ++done) {
    checkInterrupt();
    showProgress(phase, done, total);
    const Text nr = FIELDTEXT(nrIn);
    const std::vector<Text> terms = splitTermList(FIELDTEXT(listIn), width);
    if (!terms.empty()) {
      DBSELECTAREA(1);
      for (size_t i = 0; i < terms.size(); ++i) {
        DBAPPEND();
        FIELDPUT(nrOut, nr);
        FIELDPUT(termOut, terms[i]);
        FIELDPUT(positionOut, Number(static_cast<int64_t>(i + 1)));
      }
      DBSELECTAREA(2);
    }
    DBSKIP(1);
  }
}

// de and id: the structure of au copied, then filled from core's list field.
void termTable(std::string_view name, bool lowerCase) {
  AV_CALL("TERMTABLE");
  DBSELECTAREA(1);
  DBUSEAREA("au");
  FERASE(Text(name) + ".dbf");
  DBCOPYSTRUCT(name);
  DBUSEAREA(name);
  splitListField(name, 80, "au", "aunr", "Term list " + std::string(name));
  if (lowerCase) {
    DBSELECTAREA(1);
    const int term = FIELDPOS("au");
    DBEVAL([term] {
      checkInterrupt();
      FIELDPUT(term, LOWER(FIELDTEXT(term)));
    });
  }
}

// wc: the structure of au with its second field renamed WC (width 60) and its third WCNR.
void categoryTable() {
  AV_CALL("CATEGORYTABLE");
  DBSELECTAREA(1);
  DBUSEAREA("au");
  FERASE("wc.dbf");
  FERASE("temp.dbf");
  DBCOPYXSTRUCT("temp");
  DBUSEAREA("temp");
  DBGOTO(2);
  FIELDPUT("FIELD_NAME", "WC");
  FIELDPUT("FIELD_LEN", Number(60));
  DBGOTO(3);
  FIELDPUT("FIELD_NAME", "WCNR");
  DBCREATE("wc", "temp");
  splitListField("wc", 60, "wc", "wcnr", "Term list wc");
  DBCLOSEALL();
}

// The first author of the record whose identifier is sought: the row with aunr 1 among the
// record's rows of au (area 2, ordered by nr), commas removed; empty when there is none.
Text firstAuthor(const Text& sought, int nrPos, int auPos, int aunrPos) {
  DBSELECTAREA(2);
  Text author;
  DBSEEK(sought);
  while (exactEqual(FIELDTEXT(nrPos), sought) && !DBEOF()) {
    if (FIELDNUM(aunrPos) == Number(1)) author = authorWithoutCommas(FIELDTEXT(auPos));
    DBSKIP(1);
  }
  DBSELECTAREA(1);
  return author;
}

void citationKeys() {
  AV_CALL("CITATIONKEYS");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  DBSELECTAREA(2);
  DBUSEAREA("au");
  const int auNr = FIELDPOS("nr");
  const int auText = FIELDPOS("au");
  const int auPosition = FIELDPOS("aunr");
  DBCREATEINDEX("nr", "nr", [auNr] { return FIELDTEXT(auNr); });
  DBSELECTAREA(1);
  const int nr = FIELDPOS("nr"), py = FIELDPOS("py"), j9 = FIELDPOS("j9"), vl = FIELDPOS("vl");
  const int bp = FIELDPOS("bp"), pg = FIELDPOS("pg"), cr = FIELDPOS("cr");
  const int64_t total = RECCOUNT().asInt();
  DBGOTOP();
  for (int64_t done = 0; !DBEOF(); ++done) {
    checkInterrupt();
    showProgress("citation keys", done, total);
    const Text author = firstAuthor(FIELDTEXT(nr), auNr, auText, auPosition);
    FIELDPUT(cr, citationKey(author, FIELDTEXT(py), FIELDTEXT(j9), FIELDTEXT(vl), FIELDTEXT(bp), FIELDTEXT(pg)));
    DBSKIP(1);
  }
}

// The abstract lines of every record, captured into temp.txt through the printer channel.
void captureAbstracts() {
  AV_CALL("CAPTUREABSTRACTS");
  DBCLOSEALL();
  DBUSEAREA("core");
  FERASE("temp.txt");
  SET(24, "temp.txt", false);
  SET(23, "on");
  const int nr = FIELDPOS("nr");
  const int ab = FIELDPOS("ab");
  const int64_t total = RECCOUNT().asInt();
  for (int64_t done = 0; !DBEOF(); ++done) {
    checkInterrupt();
    showProgress("abstracts", done, total);
    const Text line = abstractLine(FIELDTEXT(nr), FIELDTEXT(ab));
    if (!line.empty()) QOUT(line);
    DBSKIP(1);
  }
  SET(23, "off");
  SET(24, "");
}

}  // namespace

// temp.txt into abstract.txt without its leading CR LF, in blocks of 512 bytes.
void copyAbstracts() {
  AV_CALL("COPYABSTRACTS");
  const int in = openForReading("temp.txt");
  FERASE("abstract.txt");
  const int out = createForWriting("abstract.txt");
  bool first = true;
  for (bool last = false; !last; first = false) {
    checkInterrupt();
    Text buffer = SPACE(kAbstractBlock);
    const int64_t read = in < 0 ? 0 : FREAD(in, buffer, kAbstractBlock);
    const Text bytes = abstractBlockOut(buffer, read, first, &last);
    if (out >= 0 && !bytes.empty()) FWRITE(out, bytes);
  }
  if (in >= 0) FCLOSE(in);
  if (out >= 0) FCLOSE(out);
}

void termListsKeysAbstracts() {
  AV_CALL("TERMLISTS");
  termTable("de", true);
  termTable("id", false);
  categoryTable();
  citationKeys();
  captureAbstracts();
  copyAbstracts();
  resetSession();
}

}  // namespace av
