// The SPSS export: the explanation, the continue and threshold form, the measure of the matrix
// against the free disk space, the matrix file mtrx.txt (one line of k "0"/"1" per record) and
// the syntax file mtrx.sps that reads and labels it.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "networks/export_size.h"
#include "networks/matrix_rows.h"
#include "networks/networks.h"
#include "networks/spss_syntax.h"
#include "run/console.h"
#include "run/finish_copy.h"
#include "run/finished_steps.h"
#include "run/trace.h"
#include "tablestore/damaged_files.h"
#include "tablestore/error.h"
#include "tablestore/file_errors.h"
#include "tablestore/host.h"
#include "tablestore/files.h"
#include "tablestore/free_space.h"
#include "tablestore/store.h"

namespace av {
namespace {

void showExplanation() {
  QOUT("One may wish to continue with creating a syntax file \"mtrx.sps\" for SPSS.");
  QOUT("Since the citing documents are the units of analysis and the cited");
  QOUT("references attributes, one may wish to set a threshold in order to ");
  QOUT("reduce the number of attributes (columns) in the SPSS file (given");
  QOUT("memory requirements). The default is to include references that occur");
  QOUT("more than once.");
  QOUT("");
  QQOUT();
}

// The continue and threshold form: both fields in one input form.
void askContinue(Text& v1, Number& v3) {
  DEVPOS(15, 1);
  DEVOUT("Do you wish to continue? ");
  SETPOS(ROW(), COL() + 1);
  GET(v1);
  DEVPOS(16, 1);
  DEVOUT("Threshold: more than     ");
  SETPOS(ROW(), COL() + 1);
  GET(v3, "99");
  READMODAL();
  CLEARGETS();
}

void startCapture() {
  FERASE("temp.txt");
  SET(19, "temp.txt", false);
  SET(18, "on");
}

void endCapture(std::string_view finalName) {
  SET(18, "off");
  SET(19, "");
  finishCopy(finalName);
}

// The citation counts of cr1 (area 2), read before anything is written.
CitationCounts countCitations() {
  AV_CALL("countCitations");
  DBSELECTAREA(2);
  const int freqPos = FIELDPOS("freq");
  CitationCounts counts;
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    counts.add(FIELDNUM(freqPos).asInt());
    DBSKIP();
  }
  return counts;
}

// The bytes of a file, 0 when there is none.
int64_t fileBytes(std::string_view name) {
  const int handle = FOPEN(name);
  if (handle < 0) return 0;
  const int64_t size = handleSize(handle);
  FCLOSE(handle);
  return size < 0 ? 0 : size;
}

// core in area 1, cr in area 3.
ExportSpace measureSpace() {
  ExportSpace space;
  DBSELECTAREA(1);
  space.rows = RECCOUNT().asInt();
  DBSELECTAREA(3);
  space.citations = RECCOUNT().asInt();
  space.freeBytes = freeDiskBytes(".");
  space.reclaimed = fileBytes("temp.txt") + fileBytes("nr3.ntx");
  space.oldMatrix = fileBytes("mtrx.txt");
  return space;
}

// Shows the matrix's size and checks it against the free space before a byte of it is written:
// when it does not fit, the error box offers Retry (measure again after space was freed) and
// Default (give the export up: false). The message names the smallest threshold that fits.
bool exportFits(const CitationCounts& counts, int64_t k, const Number& threshold) {
  AV_CALL("exportFits");
  for (;;) {
    const ExportSpace space = measureSpace();
    note("export size", exportSizeNote(space, k));
    if (fitsOnDisk(space, k)) return true;
    const int64_t smallest = smallestFittingThreshold(counts, space, threshold.asInt() + 1);
    if (raiseError(exportSpaceError(space, k, smallest)) == ErrorChoice::Default) return false;
  }
}

// Numbers the kept references (freq > threshold) 1 to k in record order and every other row 0,
// in one pass; returns the column of every row by record number (index 0 unused), so that the
// matrix pass takes a found reference's column from its record number instead of reading its row.
// Leaves cr1 controlled by cr2.ntx and without a filter, so that the matrix pass can test a
// reference by one unfiltered seek.
std::vector<uint32_t> numberKeptReferences(const Number& threshold) {
  AV_CALL("numberKeptReferences");
  DBSELECTAREA(2);
  const int vrecnoPos = FIELDPOS("vrecno");
  const int freqPos = FIELDPOS("freq");
  const int crPos = FIELDPOS("cr");
  const int64_t total = RECCOUNT().asInt();
  std::vector<uint32_t> columnOf(static_cast<size_t>(total) + 1, 0);
  uint32_t k = 0;
  int64_t done = 0;
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    if (FIELDNUM(freqPos) > threshold) {
      ++k;
      FIELDPUT(vrecnoPos, Number(int64_t{k}));
      columnOf[static_cast<size_t>(RECNO().asInt())] = k;
    } else {
      FIELDPUT(vrecnoPos, Number(0));
    }
    if ((++done & 4095) == 0) showProgress("SPSS export: columns", done, total);
    DBSKIP();
  }
  DBGOTOP();
  DBCREATEINDEX("cr2", "cr", [crPos] { return FIELDTEXT(crPos); });
  return columnOf;
}

// How the matrix came out: whole (renamed to mtrx.txt), or not written, with why.
struct MatrixWrite {
  bool whole = false;
  Text why;  // when not whole
};

// The export's line of steps.txt.
StepLine exportLine(std::string_view state, const Number& threshold, int64_t k) {
  return StepLine{"export", std::string(state),
                  {{"threshold", std::to_string(threshold.asInt())}, {"columns", std::to_string(k)}}};
}

// Called when the export is left early (the interrupt key, Quit): the matrix file keeps the lines
// written so far, each group ending with a whole line, and is cut after them (past them lies the
// reserved space, and the groups of a failed write and of those behind it) and closed. It keeps its
// name of its own, and the warning and steps.txt name it as cut.
void leaveCutMatrix(int out, int64_t k, int64_t total, const Number& threshold) {
  const QuietErrors quiet;
  int64_t rows = 0;
  if (out >= 0) {
    cutAfterWritten(out);
    const int64_t bytes = handleSize(out);
    if (bytes > 0) rows = (bytes + 2) / (k + 2);
    FCLOSE(out);
  }
  StepLine line = exportLine("cut", threshold, k);
  line.values.emplace_back("rows", std::to_string(rows));
  line.values.emplace_back("of", std::to_string(total));
  recordStep(line);
  noteDamaged("mtrx.txt", "cut: the export ended early");
  try {
    warn(spssCutWarning(rows, total));
  } catch (...) {  // the way out goes on whatever the screen does
  }
}

// One line per record: "1" at the column of every kept reference the record cites. A reference
// is kept exactly when its column is above 0, which is what the filter freq > threshold lets through.
// cr is open in area 3. The lines go straight into the matrix file, CR LF between them and none after
// the last: the bytes that a capture and its finishing copy would leave, without writing them twice.
// This thread walks the tables and gathers each record's columns; helpers make the lines of each
// group of records as the cores allow (else the writer thread does, just before it writes them), and
// the writer writes the groups in order. The file's length is reserved
// first, so that a full disk shows before the first line. The file is written under a name of its
// own and becomes mtrx.txt only when every line is in it; a write given up (Default) gives the
// matrix up, since the lines after it would stand at the wrong places.
MatrixWrite writeMatrixRows(int64_t k, const std::vector<uint32_t>& columnOf, const Number& threshold) {
  AV_CALL("writeMatrixRows");
  DBSELECTAREA(3);
  const int citingPos = FIELDPOS("nr");
  const int textPos = FIELDPOS("cr");
  DBCREATEINDEX("nr3", "nr", [citingPos] { return FIELDTEXT(citingPos); });
  DBSELECTAREA(1);
  const int nrPos = FIELDPOS("nr");
  const int64_t total = RECCOUNT().asInt();
  const int64_t bytes = matrixBytes(total, k);

  FERASE(kMatrixWork);
  int out = -1;
  int systemError = 0;
  retryWhileFailing([&] { return (out = FCREATE(kMatrixWork, &systemError)) >= 0; },
                    [&] { return errors::fileCreate("mtrx.txt", systemError); });
  if (out < 0) {
    return MatrixWrite{false, "mtrx.txt could not be created (DOS Error " + std::to_string(osErrorCode(systemError)) + ")"};
  }
  nameInErrors(out, "mtrx.txt");
  reserveLength(out, bytes);
  bool gaveUp = false;
  MatrixRows rows(k, [out, &gaveUp](size_t n, MatrixRows::Make make, size_t makerBytes) {
    if (!gaveUp && FWRITEMADE(out, n, std::move(make), makerBytes) == 0) gaveUp = true;
  });
  struct CutOnEarlyEnd {
    int out;
    int64_t k, total;
    const Number& threshold;
    bool armed = true;
    int exceptions = std::uncaught_exceptions();
    ~CutOnEarlyEnd() {
      if (armed && std::uncaught_exceptions() > exceptions) leaveCutMatrix(out, k, total, threshold);
    }
  } cutOnEarlyEnd{out, k, total, threshold};
  std::vector<int64_t> columns;
  int64_t done = 0;
  DBGOTOP();
  while (!DBEOF() && !gaveUp) {
    checkInterrupt();
    columns.clear();
    const Text nr = FIELDTEXT(nrPos);
    DBSELECTAREA(3);
    if (DBSEEK(nr)) {
      while (!DBEOF() && exactEqual(FIELDVIEW(citingPos), nr)) {
        const std::string_view reference = FIELDVIEW(textPos);  // area 3 stays on its row while area 2 seeks
        DBSELECTAREA(2);
        if (DBSEEK(reference)) columns.push_back(columnOf[static_cast<size_t>(RECNO().asInt())]);
        DBSELECTAREA(3);
        DBSKIP();
      }
    }
    rows.add(columns);
    if ((++done & 1023) == 0) showProgress("SPSS export: matrix", done, total);
    DBSELECTAREA(1);
    DBSKIP();
  }
  if (!gaveUp) rows.finish();
  // The length written, should a write have been given up in the reserved space.
  if (!gaveUp) FWRITE(out, "", 0);
  const bool closed = FCLOSE(out);
  cutOnEarlyEnd.armed = false;  // closed: an end from here on leaves no cut file behind
  // Measured once closed: a write retried at the close is in the file only then.
  if (!closed || gaveUp || fileBytes(kMatrixWork) != bytes) {
    const QuietErrors quiet;
    FERASE(kMatrixWork);  // what is in it stands at the wrong places; its space is given back
    return MatrixWrite{false, "a write of mtrx.txt failed and was given up"};
  }
  int renameError = 0;
  const bool renamed = retryWhileFailing([&] { return (renameError = FRENAME(kMatrixWork, "mtrx.txt")) == 0; },
                                         [&] { return errors::fileCreate("mtrx.txt", renameError); });
  if (!renamed) {
    return MatrixWrite{false, "mtrx.txt could not be replaced (DOS Error " + std::to_string(osErrorCode(renameError)) +
                                  "); the whole matrix is left as " + Text(kMatrixWork)};
  }
  return MatrixWrite{true, {}};
}

// The syntax file: the kept references in ascending text order, through the filter on cr1.
void writeSyntax(int64_t k, const Number& threshold) {
  AV_CALL("writeSyntax");
  const Text d = spssDataPath(CURDIR(), currentDrive());
  QOUT(spssDataListLine(d, k));
  QOUT("Variable labels");
  DBSELECTAREA(2);
  const int vrecnoPos = FIELDPOS("vrecno");
  const int freqPos = FIELDPOS("freq");
  const int crPos = FIELDPOS("cr");
  DBSETFILTER([freqPos, threshold] { return FIELDNUM(freqPos) > threshold; }, "freq > v3");
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    QOUT(spssLabelLine(FIELDNUM(vrecnoPos).asInt(), TRIM(FIELDVIEW(crPos))));
    DBSKIP();
  }
  QOUT(".");
  QOUT(spssSaveLine(d));
}

// The syntax, copied whole under its own name, becomes mtrx.sps; false, with a warning, when it
// could not be written or renamed.
bool placeSyntax() {
  AV_CALL("placeSyntax");
  int err = 0;
  const bool renamed = FFILE(kSyntaxWork) && !isDamaged(kSyntaxWork) &&
                       retryWhileFailing([&] { return (err = FRENAME(kSyntaxWork, "mtrx.sps")) == 0; },
                                         [&] { return errors::fileCreate("mtrx.sps", err); });
  if (renamed) return true;
  noteDamaged("mtrx.sps", "not written");
  warn("mtrx.sps was not written: mtrx.txt is whole, but no syntax reads it. Run arcvane again to export.");
  return false;
}

}  // namespace

ExportOutcome spssExport() {
  AV_CALL("spssExport");
  ExportOutcome outcome;
  Text v1 = "Y";
  Number v3 = 1;
  showExplanation();
  askContinue(v1, v3);
  if (looseNotEqual(UPPER(v1), "Y")) return outcome;

  DBCLOSEALL();
  SET(17, "off");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  const int64_t rows = RECCOUNT().asInt();
  DBSELECTAREA(2);
  DBUSEAREA("cr1");
  DBSELECTAREA(3);
  DBUSEAREA("cr");
  const CitationCounts counts = countCitations();
  if (!exportFits(counts, counts.keptAbove(v3.asInt()), v3)) return outcome;
  outcome.continued = true;

  // From here the export is under way: steps.txt says so until it is whole, and the earlier run's
  // matrix and syntax go, so that neither stands beside this run's matrix.
  recordStep(exportLine("started", v3, counts.keptAbove(v3.asInt())));
  FERASE("mtrx.sps");
  FERASE("mtrx.txt");
  FERASE("temp.txt");  // as a capture would, before the matrix: the disk check counts it freed
  const std::vector<uint32_t> columnOf = numberKeptReferences(v3);
  const int64_t k = columnOf.empty() ? 0 : *std::max_element(columnOf.begin(), columnOf.end());
  const MatrixWrite matrix = writeMatrixRows(k, columnOf, v3);
  if (!matrix.whole) {
    // No syntax beside a matrix that is not there; the run goes on with the second network.
    noteDamaged("mtrx.txt", matrix.why);
    recordStep(exportLine("missing", v3, k));
    warn(spssMissingWarning(matrix.why));
    return outcome;
  }

  startCapture();
  writeSyntax(k, v3);
  endCapture(kSyntaxWork);
  if (!placeSyntax()) {
    recordStep(exportLine("started", v3, k));
    return outcome;
  }
  // Without a record the import's warning has said all there is: no advice on references.
  if (k == 0 && rows > 0) warn(spssNoColumnsWarning(LTRIM(STR(v3)), counts.highest()));
  StepLine done = exportLine("finished", v3, k);
  done.values.emplace_back("rows", std::to_string(rows));
  recordStep(done);
  outcome.figures = ExportFigures{true, v3.asInt(), k, rows, matrixBytes(rows, k)};
  return outcome;
}

}  // namespace av
