// MAIN and resetSession, the error handler that shows the error dialogue, and the early ends of a
// run: Quit in the dialogue (exit status 1), the interrupt key (exit status 0) or a termination
// signal, and an internal failure (exit status 1), which all leave the run the same way.
#include "run/driver.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/runtime.h"
#include "run/signals.h"
#include "run/stale_files.h"
#include "run/terminal.h"
#include "run/trace.h"
#include "tablestore/damaged_files.h"
#include "tablestore/error.h"
#include "tablestore/files.h"
#include "tablestore/host.h"
#include "tablestore/store.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

// An early end of the run on its way up to MAIN: thrown where Quit or the interrupt key is seen,
// so that every step between unwinds before the files are closed.
struct RunEnd {
  std::string text;
  int status;
};

// The closing steps of an early end: the tables and the captures closed in order (quietly:
// nothing more is asked), the terminal as it was found, then the message.
void finishEarly(const std::string& text) {
  resetStoreHost();
  closeAllQuietly();
  closeCapturesQuietly();
  closeFilesQuietly();  // a file whose write failed is cut to whole lines
  CLEARGETS();  // fields of a prompt that was left point at variables that are gone
  clearProgressRow();
  restoreConsole();
  writeError(text);
}

// One run of the program: its phases and the state of its way out. Every end of the run, normal or
// early, leaves through close(); an early end finishes through finishEarly first.
class Run {
 public:
  // The run is the one that early ends reach while it lives.
  explicit Run(const Phases& phases) : phases_(phases), outer_(current_) { current_ = this; }
  ~Run() { current_ = outer_; }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The whole run, from taking the folder to the last key of the window; returns the exit status.
  int go();
  // Ends the run early: unwinds to go() where it can; where it cannot (during an unwinding, or
  // while an early end is being finished) it finishes here and ends the process.
  [[noreturn]] void leave(const std::string& text, int status);
  // Set once the run goes on to the outputs, which read the tables an import made, now or earlier.
  bool tablesExpected() const { return tablesExpected_; }
  // The run that MAIN is running; nullptr outside one.
  static Run* current() { return current_; }

 private:
  void sequence();
  int close(int status);

  static Run* current_;
  const Phases& phases_;
  Run* const outer_;
  bool tablesExpected_ = false;
  bool leaving_ = false;  // an early end is being finished
  // A second run in the same folder would erase and recreate the files that this one is writing
  // or is about to read, so a run starts only when it has locked the folder, until every file is closed.
  std::optional<LockedFolder> folder_;
};

Run* Run::current_ = nullptr;

// Every early end comes here. Outside a run (a test of one step) there is nothing to unwind to:
// the files are closed and the process ends.
[[noreturn]] void leaveRun(const std::string& text, int status) {
  if (Run::current() != nullptr) Run::current()->leave(text, status);
  static bool finishing = false;  // a second end while the first is being finished only exits
  if (!finishing) {
    finishing = true;
    finishEarly(text);
  }
  std::exit(status);
}

std::string dosError(int osCode) { return "(DOS Error " + std::to_string(osCode) + ")"; }

bool endsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A table that does not exist when the outputs need it: most often the first question was answered
// with Y (or Enter) in a folder where no import has run yet.
std::string_view hintFor(const StoreError& error) {
  const bool missingTable =
      error.subsystem == "DBFNTX" && error.subCode == 1001 && error.osCode == 2 && endsWith(error.target, ".dbf");
  const Run* run = Run::current();
  if (run == nullptr || !run->tablesExpected() || !missingTable) return {};
  return "The tables are made by answering N at the first question (with data.txt in this folder).";
}

// A file that cannot be made or opened for writing because the folder refuses every change (no
// permission, a read-only disk). Nothing of the run can be written there, so giving the one file
// up would only lead to the next box.
bool folderRefused(const StoreError& error) {
  constexpr int kCreate = 20;
  constexpr int kOpen = 21;
  constexpr int kAccessDenied = 5;
  return (error.genCode == kCreate || error.genCode == kOpen) && error.osCode == kAccessDenied &&
         !currentFolderWritable();
}

constexpr std::string_view kFolderRefusedHint =
    "This folder cannot be written: make it writable and choose Retry, or copy data.txt into a folder "
    "you can write to and run arcvane there.";

ErrorChoice showErrorDialogue(const StoreError& error) {
  std::vector<std::string> lines{error.message()};
  if (error.osCode != 0) lines.push_back(dosError(error.osCode));
  lines.insert(lines.end(), error.details.begin(), error.details.end());
  const bool refused = folderRefused(error);
  const bool canDefault = error.canDefault && !refused;
  switch (errorDialogue(lines, error.canRetry, canDefault, refused ? kFolderRefusedHint : hintFor(error))) {
    case DialogueChoice::Retry:
      return ErrorChoice::Retry;
    case DialogueChoice::Default:
      return ErrorChoice::Default;
    case DialogueChoice::Quit:
      break;
  }
  quitRun(error);
}

void introduction() {
  static const char* const kTexts[] = {
      "",
      "The program arcvane.exe writes a citation network in the Pajek format",
      "from WoS data. The data has to be saved in the \"Plain Text\" format.",
      "The input file is to be (re)named \"data.txt\".",
      "",
      "A file mtrx.net contains the (asymmetrical) citation matrix. ",
      "The row variables are the citing articles; the column variables the",
      "cited ones. ",
      "",
  };
  for (const char* text : kTexts) QOUT(text);
  QQOUT();
}

// The first question; the one-character answer v1, "Y" unless the user typed another character.
Text askForTables() {
  Text v1 = "Y";
  DEVPOS(15, 3);
  DEVOUT("Do you have the data already organized ");
  DEVPOS(16, 3);
  DEVOUT("in .dbf files (by ZELM.exe)?      (Y/N) ");
  SETPOS(ROW(), COL() + 1);
  GET(v1);
  READMODAL();
  CLEARGETS();  // the field points at v1, which ends here
  return v1;
}

// Numbers every row of cr1 by its record number again, after the export renumbered them.
void renumberDistinctReferences() {
  AV_CALL("renumberDistinctReferences");
  DBUSEAREA("cr1");
  const int pos = FIELDPOS("vrecno");
  if (pos > 0) {
    DBEVAL([pos] { FIELDPUT(pos, RECNO()); });
  } else {
    DBEVAL([] { FIELDPUT("vrecno", RECNO()); });
  }
}

void runPhase(const std::function<void()>& phase) {
  if (phase) phase();
}

// The normal end: every table and capture file closed (their failures still reach the dialogue),
// then the terminal as it was found.
// The warnings follow on standard error, below the last screen.
void endRun() {
  DBCLOSEALL();
  closeAlternateCapture();
  SET(24, "");
  clearProgressRow();
  restoreConsole();
  repeatWarnings();
}

}  // namespace

void Run::sequence() {
  const Phases& phases = phases_;
  introduction();
  Text v1 = UPPER(askForTables());
  if (looseEqual(v1, "N")) {
    AV_AT();
    runPhase(phases.importRecords);
  } else {
    warnOfOlderTables();
  }

  tablesExpected_ = true;
  CLS();
  DEVPOS(15, 3);
  DEVOUT("Please, wait.");
  AV_AT();
  runPhase(phases.twoModeNetwork);

  CLS();
  resetSession();
  AV_AT();
  runPhase(phases.withinSetNetwork);

  resetSession();
  AV_AT();
  runPhase(phases.scienceMaps);

  DBCLOSEALL();
  CLS();
  AV_AT();
  const bool continued = phases.spssExport && phases.spssExport();
  if (!continued) {
    warnOfEarlierMatrixFiles();
    resetSession();
    return;
  }

  resetSession();
  AV_AT();
  renumberDistinctReferences();
  resetSession();

  AV_AT();
  runPhase(phases.withinSetNetworkAgain != nullptr ? phases.withinSetNetworkAgain : phases.withinSetNetwork);
  resetSession();
}

void resetSession() {
  DBCLOSEALL();
  if (screenElsewhere()) return;  // a pass beside the program's thread: the console is not its own
  // The working values of a phase are locals of its functions and are gone when it returns.
  CLEARGETS();
  closeAlternateCapture();
}

int Run::go() {
  int status = 0;
  try {
    folder_.emplace();
    folder_->lock();
    // The report describes this run: an earlier run's report must not stay when this one ends
    // before it writes its own.
    FERASE("report.html");
    sequence();
    AV_AT();
    runPhase(phases_.report);
    AV_AT();
    endRun();
  } catch (const RunEnd& end) {
    leaving_ = true;
    finishEarly(end.text);
    status = end.status;
  } catch (const std::exception& e) {
    leaving_ = true;
    finishEarly("\r\n" + errors::internalFailure(e.what()).message() + "\r\n");
    status = 1;
  }
  return close(status);
}

void Run::leave(const std::string& text, int status) {
  if (!leaving_ && std::uncaught_exceptions() == 0) throw RunEnd{text, status};
  if (!leaving_) {
    leaving_ = true;
    finishEarly(text);
    close(status);
  }
  std::exit(status);
}

// The last steps of every run: the folder let go, then the window's last key where the window is
// the program's own. An end that comes from here on finds nothing left to finish.
int Run::close(int status) {
  leaving_ = true;
  folder_.reset();
  keepWindowOpen();
  return status;
}

int MAIN(const Phases& phases) {
  AV_CALL("MAIN");
  initConsole();
  clearDamaged();
  StoreHost host;
  host.answer = &showErrorDialogue;
  host.poll = &pollInterrupt;
  host.progress = &showProgress;
  host.notice = &warn;
  const ScopedStoreHost installed(std::move(host));
  Run run(phases);
  return run.go();
}

void quitRun(const StoreError& error) {
  std::string text = "\r\n" + error.message();
  if (error.osCode != 0) text += " " + dosError(error.osCode);
  for (const std::string& detail : error.details) text += "\r\n" + detail;
  if (!error.operation.empty()) text += "\r\nCalled from " + error.operation + "(0)  ";
  const std::vector<TraceEntry>& levels = activeCallLevels();
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    text += "\r\nCalled from " + std::string(level->name) + "(" + std::to_string(level->line) + ")  ";
  }
  text += "\r\n";  // the shell's prompt then starts a line of its own
  leaveRun(text, 1);
}

void cancelRun() {
  std::string text = "\r\nCancelled at: ";
  const std::vector<TraceEntry>& levels = activeCallLevels();
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    text += std::string(level->name) + " (" + std::to_string(level->line) + ")\r\n";
  }
  leaveRun(text, interruptExitStatus());
}

}  // namespace av
