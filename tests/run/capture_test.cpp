#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "run/console.h"
#include "run/finish_copy.h"
#include "run/driver.h"
#include "run/runtime.h"
#include "support/scratch_folder.h"
#include "support/write_faults.h"
#include "tablestore/damaged_files.h"
#include "tablestore/host.h"
#include "tablestore/files.h"

namespace av {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR, LF and 0x1A exactly as given, and existing contents are replaced. The
// temporary stream is destroyed at the end of the statement, so the bytes are in the file before
// the caller goes on.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each test runs in a fresh folder with console echo off and a handler that records every error.
class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_.enter("arcvane-capture");
    SET(17, "off");
    installStoreHost(hostAnswering([this](const StoreError& e) {
      errors_.push_back(e);
      // An empty answer_ must not be called, since std::function would throw; it stands for
      // Default.
      return answer_ ? answer_(e) : ErrorChoice::Default;
    }));
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body at once, perhaps with a capture still open, so captures
    // are closed here while the handler and the folder are still in place.
    closeCapturesQuietly();
    SET(23, "off");
    SET(17, "on");
    // The handler holds the address of this fixture and has to go before the fixture is destroyed.
    resetStoreHost();
    scratch_.leave();
  }

  // Captures the lines through the channel (alternate: 18/19, printer: 23/24), as the program does.
  void capture(int switchSetting, int fileSetting, const std::string& name, const std::vector<std::string>& lines) {
    // The name is set first, so the file is open before the switch lets lines through. With false
    // the file starts empty, which lets one test capture to the same name repeatedly.
    SET(fileSetting, name, false);
    SET(switchSetting, "on");
    for (const std::string& line : lines) QOUT(line);
    SET(switchSetting, "off");
    // Clearing the name closes the file; for setting 19 this is also when the 0x1A mark is added,
    // so callers read the file after this point.
    SET(fileSetting, "");
  }

  // Writes temp.txt directly instead of capturing it, so that tests can try beginnings and endings
  // a capture would not produce. Both files are replaced, so it can be called many times in one
  // test.
  std::string finish(const std::string& tempBytes) {
    writeFile("temp.txt", tempBytes);
    finishCopy("final.net");
    return readFile("final.net");
  }

  ScratchFolder scratch_;
  std::vector<StoreError> errors_;
  // Stays in force until the test changes it; a new fixture starts with it empty.
  std::function<ErrorChoice(const StoreError&)> answer_;
};

TEST_F(CaptureTest, AlternateFileGetsLineBreaksFirstAndEndOfFileMark) {
  capture(18, 19, "alt.txt", {"a", "bc"});
  // QOUT puts the line break before its text, not after it. Hence the file begins with CR LF and
  // the last line has no break behind it.
  EXPECT_EQ(readFile("alt.txt"), std::string("\r\na\r\nbc\x1A"));
}

TEST_F(CaptureTest, PrinterFileGetsSameBytesWithoutMark) {
  capture(23, 24, "printer.txt", {"a", "bc"});
  EXPECT_EQ(readFile("printer.txt"), "\r\na\r\nbc");
}

TEST_F(CaptureTest, LineOutputWithoutItemsAddsLineBreakOnly) {
  SET(19, "alt.txt", false);
  SET(18, "on");
  QOUT("a");
  QOUT();
  QQOUT();
  QOUT({"x", "y"});
  QQOUT("z");
  SET(18, "off");
  SET(19, "");
  // Traced: QOUT("a") gives CR LF a, QOUT() a bare CR LF, QQOUT() nothing, the list CR LF and "x
  // y" joined by one blank, and QQOUT("z") appends z without a break.
  EXPECT_EQ(readFile("alt.txt"), std::string("\r\na\r\n\r\nx yz\x1A"));
}

TEST_F(CaptureTest, BothChannelsReceiveTheSameLines) {
  SET(19, "alt.txt", false);
  SET(24, "printer.txt", false);
  SET(18, "on");
  SET(23, "on");
  QOUT("both");
  SET(18, "off");
  // The alternate file is still open here, but its switch is off, so its mark follows "both"
  // directly.
  QOUT("printer only");
  SET(23, "off");
  SET(19, "");
  SET(24, "");
  EXPECT_EQ(readFile("alt.txt"), std::string("\r\nboth\x1A"));
  EXPECT_EQ(readFile("printer.txt"), "\r\nboth\r\nprinter only");
}

TEST_F(CaptureTest, SwitchTakesOnAndOffInAnyCaseAndIgnoresOtherTexts) {
  SET(19, "alt.txt", false);
  QOUT("switch off");  // no file output while the switch is off
  SET(18, "ON");
  QOUT("1");
  SET(18, "maybe");  // leaves it on
  QOUT("2");
  SET(18, "Off");
  QOUT("3");
  SET(18, "oN");
  QOUT("4");
  SET(18, "");  // leaves it on
  QOUT("5");
  SET(18, "off");
  SET(19, "");
  EXPECT_EQ(readFile("alt.txt"), std::string("\r\n1\r\n2\r\n4\r\n5\x1A"));
}

TEST_F(CaptureTest, OpeningEmptiesTheFileAndClosesThePreviousOneWithMark) {
  writeFile("first.txt", "old contents that must go");
  SET(19, "first.txt", false);
  SET(18, "on");
  QOUT("one");
  SET(19, "second.txt", false);  // closes first.txt with its mark; the switch stays on
  QOUT("two");
  SET(18, "off");
  SET(19, "");
  EXPECT_EQ(readFile("first.txt"), std::string("\r\none\x1A"));
  EXPECT_EQ(readFile("second.txt"), std::string("\r\ntwo\x1A"));
}

TEST_F(CaptureTest, NameWithoutExtensionGetsTheChannelDefault) {
  capture(18, 19, "plain", {"a"});
  // The same bare name serves both channels without a clash, because one adds .txt and the other
  // .prn.
  capture(23, 24, "plain", {"b"});
  EXPECT_EQ(readFile("plain.txt"), std::string("\r\na\x1A"));
  EXPECT_EQ(readFile("plain.prn"), "\r\nb");
}

TEST_F(CaptureTest, ResetSessionClosesAlternateFileWithMarkEvenWhenSwitchedOff) {
  SET(19, "alt.txt", false);
  SET(18, "on");
  QOUT("x");
  SET(18, "off");
  resetSession();
  EXPECT_EQ(readFile("alt.txt"), std::string("\r\nx\x1A"));
  // The channel has no file and its switch is off afterwards.
  SET(19, "next.txt", false);
  QOUT("not captured");
  SET(19, "");
  // A file that was opened but received no line is one byte long, not empty: closing it still adds
  // the mark.
  EXPECT_EQ(readFile("next.txt"), std::string("\x1A"));
}

TEST_F(CaptureTest, ResetSessionLeavesPrinterCaptureAlone) {
  SET(24, "printer.txt", false);
  SET(23, "on");
  QOUT("before");
  // Both the printer file and its switch must survive this call, or "after" would be missing
  // below.
  resetSession();
  QOUT("after");
  SET(23, "off");
  SET(24, "");
  EXPECT_EQ(readFile("printer.txt"), "\r\nbefore\r\nafter");
}

TEST_F(CaptureTest, LargeCaptureIsWrittenCompletely) {
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    lines.push_back("line " + std::to_string(i));
    expected += "\r\n" + lines.back();
  }
  // The lines come to 348,890 bytes with their breaks, so a buffer dropped or written twice on the
  // way would show.
  capture(18, 19, "big.txt", lines);
  EXPECT_EQ(readFile("big.txt"), expected + "\x1A");
}

TEST_F(CaptureTest, CreateErrorOffersRetryAndDefault) {
  for (int fileSetting : {19, 24}) {
    SCOPED_TRACE(fileSetting);
    errors_.clear();
    // The folder made by the first pass has to go, or the second pass would create its file
    // without an error.
    fs::remove_all("sub");
    // The first answer is Retry after making the folder, so the second attempt succeeds.
    answer_ = [](const StoreError&) {
      fs::create_directories("sub");
      return ErrorChoice::Retry;
    };
    capture(fileSetting == 19 ? 18 : 23, fileSetting, "sub/cap.txt", {"a"});
    ASSERT_EQ(errors_.size(), 1u);
    const StoreError& e = errors_[0];
    EXPECT_EQ(e.subsystem, "TERM");
    EXPECT_EQ(e.subCode, fileSetting == 19 ? 2013 : 2014);
    EXPECT_EQ(e.message(),
              std::string("Error TERM/") + (fileSetting == 19 ? "2013" : "2014") + "  Create error: sub/cap.txt");
    // The system's code for "no such file or directory", since the folder sub does not exist at
    // the first attempt.
    EXPECT_EQ(e.osCode, 2);
    EXPECT_TRUE(e.canRetry);
    EXPECT_TRUE(e.canDefault);
    EXPECT_EQ(readFile("sub/cap.txt"), fileSetting == 19 ? std::string("\r\na\x1A") : "\r\na");
  }
}

TEST_F(CaptureTest, CreateErrorDefaultLeavesChannelWithoutFile) {
  answer_ = nullptr;  // Default
  capture(18, 19, "nowhere/cap.txt", {"lost"});
  // One error in all: after Default the switch, the line and the closing raise nothing more.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_FALSE(fs::exists("nowhere/cap.txt"));
  // The run goes on: a later capture works normally.
  capture(18, 19, "cap.txt", {"ok"});
  EXPECT_EQ(readFile("cap.txt"), std::string("\r\nok\x1A"));
}

// finishCopy: temp.txt without its leading CR LF and its final end-of-file mark; every other byte
// is kept, whatever the length of the first line.
TEST_F(CaptureTest, FinishCopyDropsLeadingLineBreakAndFinalMarkOnly) {
  struct Case {
    std::vector<std::string> lines;
    std::string expected;
  };
  // Example: {"x", ""} is captured as CR LF x CR LF mark, and without the first break and the mark
  // x CR LF remains. With no lines temp.txt holds the mark alone, so the result is empty.
  const Case cases[] = {
      {{"*Vertices 3", "*Arcs"}, "*Vertices 3\r\n*Arcs"},
      {{"", "second", "third"}, "\r\nsecond\r\nthird"},
      {{"a", "second"}, "a\r\nsecond"},
      {{"ab", "second"}, "ab\r\nsecond"},
      {{"abc", "second"}, "abc\r\nsecond"},
      {{"1", "0"}, "1\r\n0"},
      {{"last line keeps its blanks   "}, "last line keeps its blanks   "},
      {{"x", ""}, "x\r\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    capture(18, 19, "temp.txt", c.lines);
    finishCopy("final.net");
    EXPECT_EQ(readFile("final.net"), c.expected);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CaptureTest, FinishCopyKeepsEveryByteAcrossBlockBoundaries) {
  std::mt19937 rng(7);
  // The lengths and the separate '\0' matter: a plain literal would end at the zero byte. With
  // nine characters, CR, LF and 0x1A turn up often, also at the ends of a body, where a copy that
  // strips too much would lose them.
  const std::string alphabet = std::string("ab \r\n\x1A", 6) + std::string(1, '\0') + "\xE9\xFF";
  for (size_t length : {0u,   1u,    2u,    3u,    505u,   506u,   507u,   508u,   511u,    512u,
                        513u, 1019u, 1024u, 1025u, 65534u, 65535u, 65536u, 65537u, 131072u, 200000u}) {
    SCOPED_TRACE(length);
    std::string body;
    for (size_t i = 0; i < length; ++i) body += alphabet[rng() % alphabet.size()];
    // Length 0 also divides by 3, and back() on an empty string is undefined, hence the first
    // check.
    if (!body.empty() && length % 3 == 0) body.back() = ' ';  // trailing blanks stay
    EXPECT_EQ(finish("\r\n" + body + "\x1A"), body);
    EXPECT_EQ(finish("xy" + body + "z"), "xy" + body + "z");  // nothing to drop at either end
  }
}

// A large temp.txt is copied in several parts by the system: every byte lands in its place.
TEST_F(CaptureTest, FinishCopyInSeveralPartsKeepsEveryByte) {
  std::mt19937 rng(11);
  std::string block(1 << 20, ' ');
  for (char& c : block) c = static_cast<char>(rng() % 256);
  std::string body;
  for (int k = 0; k < 129; ++k) {  // two parts of 64 MB and a part of 1 MB
    // The numbered mark makes the otherwise equal blocks differ, so swapped or repeated parts are
    // noticed. It replaces as many bytes as it has, which keeps a block at exactly 1 MB.
    const std::string mark = "<" + std::to_string(k) + ">";
    body += mark + block.substr(mark.size());
  }
  body += "tail";
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 129 MB.
  EXPECT_TRUE(finish("\r\n" + body + "\x1A") == body);
}

TEST_F(CaptureTest, FinishCopyLeavesOtherBeginningsAndEndingsUnchanged) {
  EXPECT_EQ(finish("no leading break"), "no leading break");
  // A lone CR is no line break and stays, while the mark still goes: the two ends are judged
  // separately.
  EXPECT_EQ(finish("\rx\x1A"), "\rx");
  EXPECT_EQ(finish("\r\n"), "");
  EXPECT_EQ(finish("\x1A"), "");
  EXPECT_EQ(finish(std::string("\r\n\x1A\x1A", 4)), std::string("\x1A"));
  EXPECT_EQ(finish("\r\n\r\n\r\n"), "\r\n\r\n");
}

TEST_F(CaptureTest, FinishCopyReplacesAnExistingFinalFile) {
  // Longer than the new contents, so leftover z bytes would show if the old file were not emptied.
  writeFile("final.net", std::string(5000, 'z'));
  EXPECT_EQ(finish("\r\nshort\x1A"), "short");
  EXPECT_TRUE(fs::exists("temp.txt"));  // the work file stays on disk
}

TEST_F(CaptureTest, FinishCopyWithoutTempFileRaisesOpenError) {
  answer_ = nullptr;  // Default: an empty final file
  finishCopy("final.net");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].message(), "Error FILE/1001  Open error: temp.txt");
  EXPECT_EQ(errors_[0].osCode, 2);
  EXPECT_TRUE(errors_[0].canRetry);
  EXPECT_TRUE(errors_[0].canDefault);
  // Checked apart from the contents, so that a file never created cannot pass for an empty one.
  EXPECT_TRUE(fs::exists("final.net"));
  EXPECT_EQ(readFile("final.net"), "");
}

TEST_F(CaptureTest, FinishCopyRetriesOpeningTempFile) {
  answer_ = [](const StoreError&) {
    writeFile("temp.txt", "\r\nmade meanwhile\x1A");
    return ErrorChoice::Retry;
  };
  finishCopy("final.net");
  // A single error proves that the second attempt found the file the handler had just written.
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(readFile("final.net"), "made meanwhile");
}

TEST_F(CaptureTest, FinishCopyThatCannotCreateFinalFileSaysSo) {
  writeFile("temp.txt", "\r\nx\x1A");
  finishCopy("missing-folder/final.net");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].message(), "Error FILE/1004  Create error: missing-folder/final.net");
}

// Runs body in a child process whose files cannot grow beyond 20000 bytes, so that writes fail as
// on a full disk; every error raised is written to standard error as "raised: " + message.
void underFileSizeLimit(const std::function<void()>& body) {
  // By default this signal ends the process; when it is ignored, the write itself fails and the
  // error can be raised.
  signal(SIGXFSZ, SIG_IGN);
  // The hard limit is lowered too, and an ordinary process cannot raise it again, so this must not
  // run in the test process itself.
  rlimit limit{20000, 20000};
  setrlimit(RLIMIT_FSIZE, &limit);
  // The child's memory is lost to the parent, so errors_ would be of no use; standard error is
  // what EXPECT_EXIT matches.
  installStoreHost(hostAnswering([](const StoreError& e) {
    std::fprintf(stderr, "raised: %s\n", e.message().c_str());
    return ErrorChoice::Default;
  }));
  body();
  // Reached when body returns, so exit code 0 shows that the run survived the failed writes.
  std::exit(0);
}

TEST_F(CaptureTest, FailingCaptureWriteRaisesWriteErrorNamingTheFile) {
  EXPECT_EXIT(underFileSizeLimit([] {
                SET(19, "big.txt", false);
                SET(18, "on");
                // 42 characters and a break, 5000 times, make 220,000 bytes, eleven times the
                // limit.
                for (int i = 0; i < 5000; ++i) QOUT("a line of about forty bytes, written often");
                SET(18, "off");
                SET(19, "");
              }),
              testing::ExitedWithCode(0), "raised: Error [A-Z]+/[0-9]+  Write error: big.txt");
}

TEST_F(CaptureTest, FailingFinishCopyWriteRaisesWriteErrorNamingTheFile) {
  // Written before the child sets its limit, as these 100,003 bytes would not fit under it.
  // Reading is not limited, so the copy fails on final.net.
  writeFile("temp.txt", "\r\n" + std::string(100000, 'x') + "\x1A");
  EXPECT_EXIT(underFileSizeLimit([] { finishCopy("final.net"); }), testing::ExitedWithCode(0),
              "raised: Error [A-Z]+/[0-9]+  Write error: final.net");
}

// The lines of a capture of n numbered lines, as the capture file holds them.
std::vector<std::string> numberedLines(int n) {
  std::vector<std::string> lines;
  for (int k = 1; k <= n; ++k) lines.push_back("line " + std::to_string(k) + " of a capture cut by a full disk");
  return lines;
}

std::string capturedBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += "\r\n" + line;
  return bytes + "\x1A";
}

// Default on a failed write of a capture leaves its whole lines only, and the copy made from it
// (whole lines as well) is named as incomplete too; Retry with the space back loses nothing.
TEST_F(CaptureTest, FailedCaptureWriteLeavesWholeLinesAndItsCopyNamedIncomplete) {
  const std::vector<std::string> lines = numberedLines(8000);
  const std::string whole = capturedBytes(lines);
  for (const ErrorChoice choice : {ErrorChoice::Default, ErrorChoice::Retry}) {
    SCOPED_TRACE(choice == ErrorChoice::Default ? "Default" : "Retry");
    clearDamaged();
    errors_.clear();
    answer_ = [choice](const StoreError&) { return choice; };
    injectWriteFault(2, sys::diskFullError(), 1000);
    capture(18, 19, "temp.txt", lines);
    injectWriteFault(-1, 0);
    finishCopy("mtrx.net");
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_[0].message(), "Error FILE/1011  Write error: temp.txt");
    const std::string temp = readFile("temp.txt");
    const std::string final = readFile("mtrx.net");
    if (choice == ErrorChoice::Retry) {
      EXPECT_EQ(temp, whole);
      EXPECT_EQ(final, whole.substr(2, whole.size() - 3));
      EXPECT_TRUE(damagedFiles().empty());
      continue;
    }
    ASSERT_GT(temp.size(), 2u);
    ASSERT_LT(temp.size(), whole.size());
    EXPECT_EQ(temp, whole.substr(0, temp.size()));
    EXPECT_EQ(temp.back(), '\n');
    EXPECT_EQ(final, temp.substr(2));
    EXPECT_TRUE(isDamaged("temp.txt"));
    EXPECT_TRUE(isDamaged("mtrx.net"));
  }
}

// Quit while the final file is written (the system's copy into it fails part-way): on the way out
// the file is cut to its whole lines before the failed copy, and named incomplete.
TEST_F(CaptureTest, QuitDuringFinishCopyLeavesTheFinalFileWithWholeLinesOnly) {
  struct QuitChosen {};
  const std::string whole = capturedBytes(numberedLines(20000));
  writeFile("temp.txt", whole);
  answer_ = [](const StoreError&) -> ErrorChoice { throw QuitChosen{}; };
  injectWriteFault(1, sys::diskFullError(), 1000);
  EXPECT_THROW(finishCopy("lcs.net"), QuitChosen);
  injectWriteFault(-1, 0);
  closeFilesQuietly();
  const std::string final = readFile("lcs.net");
  EXPECT_TRUE(final.empty() || final.back() == '\n');
  EXPECT_EQ(final, whole.substr(2, final.size()));
  EXPECT_LT(final.size(), whole.size() - 3);
  EXPECT_TRUE(isDamaged("lcs.net"));
}

}  // namespace
}  // namespace av
