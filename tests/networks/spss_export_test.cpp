// spssExport on small tables, with the form answered by scripted keys.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <thread>

#include "support/fault_sweep.h"
#include "networks/network_fixture.h"
#include "networks/matrix_rows.h"
#include "networks/networks.h"
#include "networks/spss_syntax.h"
#include "run/driver.h"
#include "run/finished_steps.h"
#include "support/options.h"
#include "tablestore/files.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {
namespace {

class SpssExport : public NetworkTest {
 protected:
  // Five records over the references A..E: A, B and C are cited more than once (numbered 1 to 3 by
  // the default threshold), D and E once; record 4 cites only E, record 5 nothing.
  void SetUp() override {
    NetworkTest::SetUp();
    makeCore({"k1", "k2", "k3", "k4", "k5"});
    makeCr({{"n1", "A"},
            {"n1", "B"},
            {"n1", "C"},
            {"n2", "A"},
            {"n2", "C"},
            {"n2", "C"},
            {"n3", "B"},
            {"n3", "D"},
            {"n4", "E"}});
    twoModeNetwork();
    resetSession();
    withinSetNetwork();
    DBCLOSEALL();
    firstLcs_ = readFile("lcs.net");
  }

  bool exportWith(const std::string& keys) {
    typeKeys(keys);
    lastOutcome_ = spssExport();
    resetSession();
    return lastOutcome_.continued;
  }

  std::string syntaxFor(const std::vector<std::string>& labels) {
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string d = std::string(cwd) + "/mtrx.";
    std::replace(d.begin(), d.end(), '\\', '/');  // Windows: "C:/data/wos/mtrx."
    std::string s = "Data list file= '" + d + "txt'  / v1 to v" + std::to_string(labels.size()) + " 1-" +
                    std::to_string(labels.size()) + " .\r\nVariable labels\r\n";
    for (size_t i = 0; i < labels.size(); ++i) s += "   v" + std::to_string(i + 1) + " '" + labels[i] + "' /\r\n";
    return s + ".\r\nSave outfile =  '" + d + "sav'.";
  }

  std::string firstLcs_;
  ExportOutcome lastOutcome_;  // of the last exportWith
};

// A write fault anywhere in the three network passes is raised to the dialogue; where every fault
// could be retried, their files come out as those of a run without faults.
TEST_F(SpssExport, EveryWriteFaultOfTheNetworksIsRaisedAndRetryRecovers) {
  const char* const files[] = {"mtrx.net", "lcs.net", "lcsdoi.net", "mtrx.txt", "mtrx.sps"};
  const auto run = [this] {
    twoModeNetwork();
    resetSession();
    withinSetNetwork();
    resetSession();
    exportWith("\r\r");
  };
  DBCLOSEALL();
  const FolderSnapshot input;
  run();
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  std::vector<std::string> whole;
  for (const char* f : files) whole.push_back(readFile(f));
  input.restore();
  const std::vector<std::string> failedFiles = sweepWriteFaults(
      run,
      [&](bool quit) {
        resetSession();
        if (quit) return;
        for (size_t k = 0; k < whole.size(); ++k) EXPECT_EQ(readFile(files[k]), whole[k]) << files[k];
      },
      [&] { input.restore(); });
  // The syntax is copied under a name of its own, which its errors name, and renamed when whole.
  for (const char* file : {"mtrx.net", "lcs.net", "lcsdoi.net", "mtrx.txt", kSyntaxWork}) {
    EXPECT_NE(std::find(failedFiles.begin(), failedFiles.end(), file), failedFiles.end()) << file;
  }
}

// An end of the run during the matrix, a few records in, leaves the complete lines written so far
// and nothing after them (the rest of its reserved length cut) in the matrix's file of its own, in
// groups of one line or of three (small groups make many of them in flight); neither the earlier
// run's mtrx.txt nor its mtrx.sps stays, and steps.txt names the matrix cut with its rows. The end
// comes by the interrupt key's poll, or by Quit after a write of the matrix failed: then the lines
// of the failed write and of those behind it are not in the file either, nor the zeros of the
// reserved space they were to fill.
struct EarlyEnd {};
int g_pollsInMatrix = 0;
FailingFiles* g_failWhenEnding = nullptr;  // ends by a failed write rather than by the poll
void endAfterSomePollsInTheMatrix() {
  if (!FFILE(kMatrixWork)) return;  // before the matrix
  // Slower than the 20 ms between polls, so that the next check polls again.
  std::this_thread::sleep_for(std::chrono::milliseconds(21));
  if (++g_pollsInMatrix != 40) return;
  if (g_failWhenEnding == nullptr) throw EarlyEnd{};
  g_failWhenEnding->arm(FileCall::Write, FailingFiles::kEvery, sys::ioError());
}

TEST_F(SpssExport, AnEarlyEndInTheMatrixLeavesOnlyCompleteLines) {
  const int kRecords = 20000;  // a matrix that lasts well past the 20 ms between polls
  std::vector<std::string> keys;
  std::vector<CitedRow> cited;
  for (int i = 1; i <= kRecords; ++i) {
    keys.push_back("k" + std::to_string(i));
    const std::string nr = "n" + std::to_string(i);
    cited.emplace_back(nr, "R" + std::to_string(i % 10));
  }
  makeCore(keys);
  makeCr(cited);
  twoModeNetwork();
  resetSession();
  const size_t line = 12;  // k = 10, CR LF
  for (const bool byWriteError : {false, true}) {
    for (const size_t lines : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(testing::Message() << lines << (byWriteError ? " lines, Quit after a write error" : " lines"));
      const OptionsForScope defaults(withMatrixGroupBytes(lines * line));
      ASSERT_TRUE(exportWith("\r\r"));
      const std::string whole = readFile("mtrx.txt");
      ASSERT_EQ(whole.size(), kRecords * line - 2);
      ASSERT_TRUE(fileExists("mtrx.sps"));
      g_pollsInMatrix = 0;
      {
        FilesFailing failing;
        g_failWhenEnding = byWriteError ? failing.operator->() : nullptr;
        StoreHost host = storeHost();
        host.poll = &endAfterSomePollsInTheMatrix;
        if (byWriteError) {
          host.answer = [](const StoreError& e) -> ErrorChoice {
            if (e.description == "Write error") throw EarlyEnd{};
            return ErrorChoice::Default;
          };
        }
        const ScopedStoreHost polling(host);
        typeKeys("\r\r");
        EXPECT_THROW(spssExport(), EarlyEnd);
        failing->disarm();
        g_failWhenEnding = nullptr;
      }
      resetSession();
      EXPECT_FALSE(fileExists("mtrx.txt"));
      EXPECT_FALSE(fileExists("mtrx.sps"));
      const std::string left = readFile(kMatrixWork);
      EXPECT_GT(left.size(), 4 * line);
      EXPECT_LT(left.size(), whole.size());
      EXPECT_EQ((left.size() + 2) % line, 0u) << left.size();
      EXPECT_TRUE(left == whole.substr(0, left.size())) << "not the first bytes of the whole matrix";
      const FinishedSteps steps = readFinishedSteps();
      ASSERT_TRUE(steps.matrix.has_value());
      EXPECT_EQ(steps.matrix->state, "cut");
      EXPECT_EQ(steps.matrix->number("rows"), static_cast<int64_t>((left.size() + 2) / line));
      EXPECT_EQ(steps.matrix->number("of"), kRecords);
    }
  }
}

// Default on the matrix's create error, or on every write error of it, gives the matrix up: no
// mtrx.txt, no mtrx.sps (neither this run's nor the earlier run's), no file of the matrix's own
// left with what was written, a warning, steps.txt naming it missing, and no figures of an export.
bool g_failInMatrix = false;
FailingFiles* g_failing = nullptr;
void failWritesInTheMatrix() {
  if (!g_failInMatrix || !FFILE(kMatrixWork)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(21));  // so that the next check polls again
  g_failing->arm(FileCall::Write, FailingFiles::kEvery, sys::diskFullError());
}

TEST_F(SpssExport, DefaultOnAFailedMatrixLeavesNoMatrixAndNoSyntax) {
  std::vector<std::string> keys;
  std::vector<CitedRow> cited;
  for (int i = 1; i <= 20000; ++i) {
    keys.push_back("k" + std::to_string(i));
    cited.emplace_back("n" + std::to_string(i), "R" + std::to_string(i % 10));
  }
  makeCore(keys);
  makeCr(cited);
  twoModeNetwork();
  resetSession();
  const OptionsForScope defaults(withMatrixGroupBytes(120));  // many groups, so that the failing ones are not the last
  for (const bool byWrite : {false, true}) {
    SCOPED_TRACE(byWrite ? "every write fails" : "the create fails");
    ASSERT_TRUE(exportWith("\r\r"));
    ASSERT_TRUE(fileExists("mtrx.txt") && fileExists("mtrx.sps"));
    errors_.clear();
    if (!byWrite) std::filesystem::create_directory(kMatrixWork);
    testing::internal::CaptureStderr();
    {
      FilesFailing failing;
      g_failing = failing.operator->();
      g_failInMatrix = byWrite;
      StoreHost host = storeHost();
      host.poll = &failWritesInTheMatrix;
      const ScopedStoreHost polling(host);
      EXPECT_TRUE(exportWith("\r\r"));
      failing->disarm();
      g_failInMatrix = false;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::remove(kMatrixWork);
    ASSERT_FALSE(errors_.empty());
    EXPECT_NE(errors_.front().find(byWrite ? "Write error: mtrx.txt" : "Create error: mtrx.txt"), std::string::npos)
        << errors_.front();
    EXPECT_FALSE(fileExists("mtrx.txt"));
    EXPECT_FALSE(fileExists("mtrx.sps"));
    EXPECT_FALSE(fileExists(kMatrixWork));
    EXPECT_NE(err.find("The matrix was not written"), std::string::npos) << err;
    EXPECT_FALSE(lastOutcome_.figures.written);
    const FinishedSteps steps = readFinishedSteps();
    ASSERT_TRUE(steps.matrix.has_value());
    EXPECT_EQ(steps.matrix->state, "missing");
  }
}

TEST_F(SpssExport, DefaultThresholdKeepsReferencesCitedTwiceOrMore) {
  ASSERT_TRUE(exportWith("\r\r"));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(readFile("mtrx.txt"), "111\r\n101\r\n010\r\n000\r\n000");
  // The figures handed on to the report describe the file: 5 lines of 3 columns, CR LF between.
  const ExportFigures& f = lastOutcome_.figures;
  EXPECT_TRUE(f.written);
  EXPECT_EQ(f.threshold, 1);
  EXPECT_EQ(f.columns, 3);
  EXPECT_EQ(f.rows, 5);
  EXPECT_EQ(f.bytes, static_cast<int64_t>(readFile("mtrx.txt").size()));
  EXPECT_EQ(readFile("mtrx.sps"), syntaxFor({"A", "B", "C"}));
  const auto rows = readRows("cr1", {"cr"}, {"vrecno", "freq"});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].number, (std::vector<long long>{3, 3}));
  EXPECT_EQ(rows[3].number, (std::vector<long long>{0, 1}));
  for (const char* file : {"cr2.ntx", "nr3.ntx"}) EXPECT_TRUE(fileExists(file)) << file;
}

TEST_F(SpssExport, EscInTheFirstFieldExportsWithTheDefaults) {
  ASSERT_TRUE(exportWith("\x1b"));
  EXPECT_EQ(readFile("mtrx.txt"), "111\r\n101\r\n010\r\n000\r\n000");
}

TEST_F(SpssExport, AnyAnswerButYDeclinesAndWritesNothing) {
  for (const char* keys : {"n", "N", "x", " "}) {
    SCOPED_TRACE(keys);
    EXPECT_FALSE(exportWith(keys));
    EXPECT_FALSE(fileExists("mtrx.txt"));
    EXPECT_FALSE(fileExists("mtrx.sps"));
  }
  EXPECT_TRUE(exportWith("Y\r"));
}

TEST_F(SpssExport, ThresholdZeroKeepsEveryReference) {
  ASSERT_TRUE(exportWith("y0\r"));
  EXPECT_EQ(readFile("mtrx.txt"), "11100\r\n10100\r\n01010\r\n00001\r\n00000");
  EXPECT_EQ(readFile("mtrx.sps"), syntaxFor({"A", "B", "C", "D", "E"}));
}

// One or two columns: every line break of mtrx.txt stays.
TEST_F(SpssExport, OneAndTwoColumnsKeepTheirLineBreaks) {
  ASSERT_TRUE(exportWith("y2\r"));
  EXPECT_EQ(readFile("mtrx.txt"), "1\r\n1\r\n0\r\n0\r\n0");
  EXPECT_EQ(readFile("mtrx.sps"), syntaxFor({"C"}));
  makeCr({{"n1", "A"}, {"n1", "B"}, {"n2", "A"}, {"n2", "B"}, {"n3", "C"}});
  twoModeNetwork();
  resetSession();
  ASSERT_TRUE(exportWith("\r\r"));
  EXPECT_EQ(readFile("mtrx.txt"), "11\r\n11\r\n00\r\n00\r\n00");
}

TEST_F(SpssExport, NoColumnsWritesTheFilesAndWarns) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(exportWith("y99"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile("mtrx.txt"), "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(readFile("mtrx.sps"), syntaxFor({}));
  EXPECT_NE(err.find(spssNoColumnsWarning("99", 3)), std::string::npos) << err;
}

TEST_F(SpssExport, AnExportWithoutCitedReferencesSaysSo) {
  makeCr({});
  twoModeNetwork();
  resetSession();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(exportWith("y0\r"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("data.txt holds no cited references"), std::string::npos) << err;
}

TEST_F(SpssExport, ApostrophesInReferencesAreDoubled) {
  makeCr({{"n1", "O'BRIEN J, 1999, X"}, {"n2", "O'BRIEN J, 1999, X"}});
  twoModeNetwork();
  resetSession();
  ASSERT_TRUE(exportWith("\r\r"));
  EXPECT_EQ(readFile("mtrx.sps"), syntaxFor({"O''BRIEN J, 1999, X"}));
}

// After the export the run restores the numbering of cr1 and writes lcs.net again, unchanged.
TEST_F(SpssExport, SecondWithinSetNetworkEqualsTheFirst) {
  ASSERT_TRUE(exportWith("y0\r"));
  withinSetNetwork();
  resetSession();
  EXPECT_EQ(readFile("lcs.net"), firstLcs_);
  const auto rows = readRows("cr1", {}, {"vrecno"});
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].number[0], static_cast<long long>(i + 1));
}

}  // namespace
}  // namespace av
