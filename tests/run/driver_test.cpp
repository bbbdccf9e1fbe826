#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/runtime.h"
#include "run/trace.h"
#include "support/scratch_folder.h"
#include "tablestore/error.h"
#include "tablestore/store.h"

namespace av {
namespace {

namespace fs = std::filesystem;

// Standard input becomes the given bytes, so that the console reads them as a scripted run.
void feedKeys(const std::string& keys) {
  // The unnamed stream is destroyed at the end of this statement, so the bytes are in the file
  // before freopen reads it.
  std::ofstream("keys.bin", std::ios::binary) << keys;
  ASSERT_NE(std::freopen("keys.bin", "rb", stdin), nullptr);
}

// Opened and closed on each call, so the entry is on disk when the process ends. The blank after
// each name is why the expected strings end in one.
void record(const char* call) { std::ofstream("calls.log", std::ios::app) << call << ' '; }

// Returned by fakeExport; true makes MAIN run the within-set phase a second time before the
// report.
bool exportContinues = false;

void fakeImport() { record("ZELM"); }
void makeExportedDistinctReferences();
void fakeTwoMode() {
  record("twoMode");
  makeExportedDistinctReferences();
}
void fakeWithinSet() { record("withinSet"); }
void fakeWithinSetAgain() { record("withinSetAgain"); }
bool fakeExport() {
  record("spss");
  return exportContinues;
}
void fakeReport() { record("report"); }

Phases fakePhases() {
  Phases p;
  p.importRecords = &fakeImport;
  p.twoModeNetwork = &fakeTwoMode;
  p.withinSetNetwork = &fakeWithinSet;
  p.spssExport = &fakeExport;
  p.report = &fakeReport;
  return p;
}

// Each test runs in a fresh folder; the runs themselves happen in child processes (death tests),
// because a run ends its process. A child works in its parent's folder.
class DriverTest : public testing::Test {
 protected:
  // The tests use fixed file names in the current folder, so leftovers of one would disturb the
  // next.
  void SetUp() override { scratch_.enter("arcvane-driver"); }
  void TearDown() override { scratch_.leave(); }

  ScratchFolder scratch_;
};

TEST_F(DriverTest, FirstAnswerDecidesImportAndExportDecidesSecondNetwork) {
  struct Case {
    const char* keys;
    bool continued;
    const char* calls;
  };
  // Only n and N run the import; the other answers skip it, Esc and end of input included.
  const Case cases[] = {
      {"n", false, "ZELM twoMode withinSet spss report "},
      {"N", false, "ZELM twoMode withinSet spss report "},
      {"y", false, "twoMode withinSet spss report "},
      {"Y", false, "twoMode withinSet spss report "},
      {"q", false, "twoMode withinSet spss report "},
      {" ", false, "twoMode withinSet spss report "},
      {"\r", false, "twoMode withinSet spss report "},
      {"\x1b", false, "twoMode withinSet spss report "},
      {"\x1b[3~\r", false, "twoMode withinSet spss report "},  // Del leaves a blank
      {"", false, "twoMode withinSet spss report "},           // end of input counts as Esc
      {"n", true, "ZELM twoMode withinSet spss withinSet report "},
      {"y", true, "twoMode withinSet spss withinSet report "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)) + (c.continued ? " continued" : ""));
    // record only appends, so the log of the previous case has to go first.
    fs::remove("calls.log");
    EXPECT_EXIT(
        {
          feedKeys(c.keys);
          exportContinues = c.continued;
          std::exit(MAIN(fakePhases()));
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile("calls.log"), c.calls);
  }
}

// The second within-set network after a continued export goes to its own phase where one is given.
TEST_F(DriverTest, WithinSetNetworkAfterTheExportGoesToTheRepeatPhase) {
  for (const bool continued : {true, false}) {
    SCOPED_TRACE(continued ? "continued" : "declined");
    fs::remove("calls.log");
    EXPECT_EXIT(
        {
          feedKeys("y");
          exportContinues = continued;
          Phases p = fakePhases();
          p.withinSetNetworkAgain = &fakeWithinSetAgain;
          std::exit(MAIN(p));
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile("calls.log"), continued ? "twoMode withinSet spss withinSetAgain report "
                                               : "twoMode withinSet spss report ");
  }
}

TEST_F(DriverTest, QuitInErrorDialogueWritesMessageAndTraceAndEndsWithOne) {
  Phases p = fakePhases();
  p.twoModeNetwork = [] {
    // Puts FAKEPHASE on the call trace, where the expected text has it between DBUSEAREA and MAIN.
    AV_CALL("FAKEPHASE");
    DBUSEAREA("core");  // no tables here: the open fails and the scripted dialogue quits
  };
  // The single y answers the first question, so the error dialogue finds the input at its end.
  // Line numbers in the trace match as digits, which lets the code above move freely.
  EXPECT_EXIT(
      {
        feedKeys("y");
        std::exit(MAIN(p));
      },
      testing::ExitedWithCode(1),
      "^\r\nError DBFNTX/1001  Open error: core\\.dbf \\(DOS Error 2\\)"
      "\r\nCalled from DBUSEAREA\\(0\\)  "
      "\r\nCalled from FAKEPHASE\\([0-9]+\\)  "
      "\r\nCalled from MAIN\\([0-9]+\\)  \r\n$");
}

TEST_F(DriverTest, QuitRunClosesAlternateCaptureWithItsMark) {
  EXPECT_EXIT(
      {
        SET(17, "off");
        SET(19, "temp.txt", false);
        SET(18, "on");
        QOUT("half");
        AV_CALL("OUTER");
        StoreError e;
        e.subsystem = "DBFNTX";
        e.description = "Write error";
        e.subCode = 1011;
        e.target = "cr.dbf";
        quitRun(e);
      },
      testing::ExitedWithCode(1),
      "^\r\nError DBFNTX/1011  Write error: cr\\.dbf\r\nCalled from OUTER\\([0-9]+\\)  \r\n$");
  // QOUT writes its line break before the text, and the closing mark 0x1A comes last.
  EXPECT_EQ(readFile("temp.txt"), std::string("\r\nhalf\x1A"));
}

TEST_F(DriverTest, CancelRunNamesCallLevelsInnermostFirstAndEndsWithZero) {
  EXPECT_EXIT(
      {
        SET(17, "off");
        SET(19, "temp.txt", false);
        AV_CALL("OUTER");
        AV_CALL("INNER");
        cancelRun();
      },
      testing::ExitedWithCode(0), "^\r\nCancelled at: INNER \\([0-9]+\\)\r\nOUTER \\([0-9]+\\)\r\n$");
  // Nothing was printed to the capture, yet closing it still writes the mark.
  EXPECT_EQ(readFile("temp.txt"), std::string("\x1A"));
}

// A table cr1 of three references with the numbers an export leaves behind.
void makeExportedDistinctReferences() {
  // Given one name, DBCREATE opens a structure table that takes one row per field; cr1 is then
  // built from those rows.
  DBCREATE("st");
  const struct {
    const char* name;
    const char* type;
    int len;
  } fields[] = {{"CR", "C", 20}, {"VRECNO", "N", 10}, {"FREQ", "N", 10}};
  for (const auto& f : fields) {
    DBAPPEND();
    FIELDPUT("FIELD_NAME", f.name);
    FIELDPUT("FIELD_TYPE", f.type);
    FIELDPUT("FIELD_LEN", Number(f.len));
    FIELDPUT("FIELD_DEC", Number(0));
  }
  DBCLOSEALL();
  DBCREATE("cr1", "st");
  // None of these equals its record number, so the 1, 2, 3 expected later can only come from
  // renumbering.
  for (int vrecno : {0, 1, 0}) {
    DBAPPEND();
    FIELDPUT("cr", "ref");
    FIELDPUT("vrecno", Number(vrecno));
  }
  DBCLOSEALL();
}

TEST_F(DriverTest, ContinuedExportNumbersDistinctReferencesByRecordAgain) {
  EXPECT_EXIT(
      {
        feedKeys("y");
        exportContinues = true;
        std::exit(MAIN(fakePhases()));
      },
      testing::ExitedWithCode(0), "");
  // The parent opens the cr1 that the child wrote before it exited.
  DBUSEAREA("cr1");
  std::vector<int64_t> numbers;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) numbers.push_back(FIELDNUM("vrecno").asInt());
  DBCLOSEALL();
  EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 3}));
}

// An end that comes while another unwinds (the interrupt key seen in a destructor while an
// internal failure unwinds) cannot unwind in its turn: it finishes the run there as MAIN would,
// its tables closed with their rows and its message written, and ends the process with its status.
TEST_F(DriverTest, EndDuringAnUnwindingFinishesTheRunAndEndsTheProcess) {
  Phases p = fakePhases();
  p.twoModeNetwork = [] {
    AV_CALL("FAILING");
    makeExportedDistinctReferences();
    DBUSEAREA("cr1");
    DBAPPEND();  // a fourth row, written when the table is closed
    struct CancelsOnTheWayOut {
      ~CancelsOnTheWayOut() { cancelRun(); }
    } cancels;
    throw std::runtime_error("failed");
  };
  EXPECT_EXIT(
      {
        feedKeys("y");
        std::exit(MAIN(p) + 10);
      },
      testing::ExitedWithCode(0), "^\r\nCancelled at: FAILING \\([0-9]+\\)\r\nMAIN \\([0-9]+\\)\r\n$");
  DBUSEAREA("cr1");
  EXPECT_EQ(RECCOUNT().asInt(), 4);
  DBCLOSEALL();
}

}  // namespace
}  // namespace av
