// The file functions: handles, in-place reads, write errors, erase rules, FILE and CURDIR.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/write_faults.h"
#include "tablestore/store_fixture.h"
#include "tablestore/damaged_files.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/own_files.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

class FilesTest : public StoreTest {
 protected:
  void TearDown() override {
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }

  // Returns once a file written now gets another status-change time than `path` has, so that the
  // next change of `path` shows in its time (file times move in the clock's coarse steps).
  static void awaitLaterFileTime(const std::string& path) {
    sys::FileStamp was;
    ASSERT_EQ(sys::pathStamp(path, &was), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      writeFile("clock.probe", "x");
      sys::FileStamp now;
      ASSERT_EQ(sys::pathStamp("clock.probe", &now), 0);
      if (!now.sameTime(was)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file time did not move";
      std::this_thread::yield();
    }
    std::remove("clock.probe");
  }
};

TEST_F(FilesTest, CreateWriteReadInPlace) {
  const int out = FCREATE("out.txt");
  ASSERT_GE(out, 0);
  EXPECT_EQ(FWRITE(out, "abcdef"), 6);
  EXPECT_EQ(FWRITE(out, "xyz", 2), 2);
  EXPECT_EQ(FWRITE(out, "", 5), 0);
  EXPECT_EQ(FWRITE(out, "q", 0), 0);  // sets the end at the current position: nothing is cut here
  EXPECT_TRUE(FCLOSE(out));
  EXPECT_EQ(readFile("out.txt"), "abcdefxy");

  const int in = FOPEN("out.txt");
  ASSERT_GE(in, 0);
  Text buffer = SPACE(5);
  EXPECT_EQ(FREAD(in, buffer, 5), 5);
  EXPECT_EQ(buffer, "abcde");
  EXPECT_EQ(FREAD(in, buffer, 5), 3);
  EXPECT_EQ(buffer, "fxyde");
  EXPECT_EQ(FREAD(in, buffer, 5), 0);
  Text small = SPACE(2);
  EXPECT_EQ(FREAD(in, small, 9), 0);
  EXPECT_TRUE(FCLOSE(in));
  EXPECT_FALSE(FCLOSE(in));
  EXPECT_EQ(FOPEN("missing.txt"), -1);
  EXPECT_EQ(FREAD(-1, buffer, 5), 0);
  EXPECT_EQ(FWRITE(-1, "x"), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(FilesTest, CreatedFileIsLockedButReadableAndNotErasable) {
  const int h = FCREATE("locked.txt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(FCREATE("locked.txt"), -1);
  EXPECT_EQ(FERASE("locked.txt"), -1);
  const int r = FOPEN("locked.txt");
  EXPECT_GE(r, 0);
  FCLOSE(r);
  FCLOSE(h);
  EXPECT_EQ(FERASE("locked.txt"), 0);
  EXPECT_FALSE(FFILE("locked.txt"));
  EXPECT_EQ(FERASE("locked.txt"), -1);
}

TEST_F(FilesTest, EraseRefusesWildcardsAndOpenTables) {
  writeFile("a.ntx", "x");
  EXPECT_EQ(FERASE("*.ntx"), -1);
  EXPECT_EQ(FERASE("?.ntx"), -1);
  EXPECT_TRUE(FFILE("a.ntx"));
  makeTable("t", {{"a", "c", 1, 0}});
  EXPECT_EQ(FERASE("t.dbf"), -1);
  DBCLOSEALL();
  EXPECT_EQ(FERASE("t.dbf"), 0);
}

TEST_F(FilesTest, FileCountsOnlyOrdinaryVisibleFiles) {
  std::filesystem::create_directory("dir.txt");
  writeFile(".hidden", "x");
  writeFile("data.txt", "x");
  EXPECT_FALSE(FFILE("dir.txt"));
  EXPECT_FALSE(FFILE(".hidden"));
  EXPECT_TRUE(FFILE("data.txt"));
  EXPECT_FALSE(FFILE("nothing.txt"));
}

TEST_F(FilesTest, CurdirDropsLeadingAndTrailingSlash) {
  std::string expected = std::filesystem::current_path().string();
  if (expected.size() >= 2 && expected[1] == ':') expected.erase(0, 2);  // the drive on Windows
  expected.erase(0, 1);
  EXPECT_EQ(CURDIR(), expected);
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path("/");
  EXPECT_EQ(CURDIR(), "");
  std::filesystem::current_path(here);
}

// Writes are done by the writer thread, so a refusal is raised by the file's next FWRITE or by its
// FCLOSE. Retry writes the refused bytes and the later ones again; Default gives them up and cuts the
// file after its last whole line, names it damaged, and passes over its later writes (so no gap of
// zeros follows). (handleSize waits for the file's writes, which fixes when the refusal is seen.)
TEST_F(FilesTest, RefusedWriteIsRaisedByTheNextCallAndRetryWritesItAgain) {
  const int h = FCREATE("w.txt");
  injectWriteFault(1, sys::diskFullError(), 2);
  answers = {ErrorChoice::Retry};
  EXPECT_EQ(FWRITE(h, "a\r\ncdef"), 7);
  EXPECT_EQ(handleSize(h), 2);
  EXPECT_EQ(FWRITE(h, "ghi"), 3);
  ASSERT_EQ(errors.size(), 1u);
  const StoreError& e = errors[0];
  EXPECT_EQ(e.message(), "Error FILE/1011  Write error: w.txt");
  EXPECT_EQ(e.genCode, 24);
  EXPECT_EQ(e.osCode, 112);
  EXPECT_EQ(e.operation, "FWRITE");
  EXPECT_TRUE(e.canRetry);
  EXPECT_TRUE(e.canDefault);
  EXPECT_FALSE(isDamaged("w.txt"));

  // The next refusal is seen by the next FWRITE or, when the writer thread comes to the refused
  // bytes only after that call, by FCLOSE. Either way Default gives up the refused bytes and those
  // queued behind them, and the line they cut.
  injectWriteFault(1, sys::diskFullError(), 1);
  answers = {ErrorChoice::Default};
  EXPECT_EQ(FWRITE(h, "j\r\nkl"), 5);
  const int64_t queued = FWRITE(h, "mno");  // 3: queued behind the refused bytes; 0: given up here
  const bool closed = FCLOSE(h);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].operation, queued == 3 ? "FCLOSE" : "FWRITE");
  EXPECT_EQ(closed, queued == 0);
  EXPECT_EQ(errors[1].osCode, 112);
  EXPECT_EQ(readFile("w.txt"), "a\r\n");
  EXPECT_TRUE(isDamaged("w.txt"));
  ASSERT_EQ(noticesSeen().size(), 1u);
  EXPECT_EQ(noticesSeen()[0], "w.txt is incomplete: Write error (DOS Error 112) and Default gave up the rest; it keeps "
                          "its first 3 bytes, up to its last whole line.");

  // Once given up, the file takes no more bytes, so none land after a gap; made anew it is whole.
  const int g = FCREATE("g.txt");
  EXPECT_EQ(FWRITE(g, "ab\r\ncd"), 6);
  injectWriteFault(1, sys::diskFullError());
  EXPECT_EQ(FWRITE(g, "ef\r\n"), 4);
  handleSize(g);  // the refusal has happened
  answers = {ErrorChoice::Default};
  EXPECT_EQ(FWRITE(g, "gh\r\n"), 0);
  injectWriteFault(-1, 0);
  EXPECT_EQ(FWRITE(g, "ij\r\n"), 0);
  EXPECT_TRUE(FCLOSE(g));
  EXPECT_EQ(readFile("g.txt"), "ab\r\n");
  EXPECT_TRUE(cutByFailedWrite("g.txt"));
  FCLOSE(FCREATE("g.txt"));
  EXPECT_FALSE(cutByFailedWrite("g.txt"));
  errors.resize(2);

  // A refusal seen only by FCLOSE, retried there.
  const int k = FCREATE("x.txt");
  injectWriteFault(1, sys::ioError());
  EXPECT_EQ(FWRITE(k, "pq"), 2);
  answers = {ErrorChoice::Retry};
  EXPECT_TRUE(FCLOSE(k));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(readFile("x.txt"), "pq");
}

// recreate keeps the bytes of a file that this process made and only it changed since; a file that
// someone else wrote to in between, or a new file that took the inode number of a deleted one,
// starts empty. (Which files are kept decides how many writes a step makes.)
TEST_F(FilesTest, RecreateKeepsOnlyOwnUnchangedFiles) {
  OsFile f;
  ASSERT_TRUE(f.recreate("own.bin", true));
  EXPECT_FALSE(f.keptOldBytes());
  ASSERT_TRUE(f.writeAt(0, "abc", 3));
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.recreate("own.bin", true));
  EXPECT_TRUE(f.keptOldBytes());
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readFile("own.bin"), "abc");

  // Changed by the program itself through an ordinary open: still its own.
  awaitLaterFileTime("own.bin");
  OsFile g;
  ASSERT_TRUE(g.open("own.bin", true, true));
  ASSERT_TRUE(g.writeAt(3, "d", 1));
  ASSERT_TRUE(g.close());
  ASSERT_TRUE(f.recreate("own.bin", true));
  EXPECT_TRUE(f.keptOldBytes());
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readFile("own.bin"), "abcd");

  // The change by another program comes at a later file time than the program's own close.
  awaitLaterFileTime("own.bin");
  writeFile("own.bin", "other");
  ASSERT_TRUE(f.recreate("own.bin", true));
  EXPECT_FALSE(f.keptOldBytes());
  EXPECT_EQ(f.size(), 0);
  ASSERT_TRUE(f.writeAt(0, "new", 3));
  ASSERT_TRUE(f.close());

  // After the program erased it, a file of that name is someone else's, whatever its inode.
  int err = 0;
  ASSERT_TRUE(eraseUnlockedFile("own.bin", &err));
  writeFile("own.bin", "stranger");
  ASSERT_TRUE(f.recreate("own.bin", true));
  EXPECT_FALSE(f.keptOldBytes());
  ASSERT_TRUE(f.close());
}

// The copy between files is a write of the target: it lands in order with the writes around it,
// and the source may be read on while it runs.
TEST_F(FilesTest, CopyBetweenFilesKeepsTheOrderOfWrites) {
  std::string body;
  for (int i = 0; i < 200000; ++i) body += static_cast<char>('a' + i % 23);
  writeFile("src.txt", "<" + body + ">");
  const int in = FOPEN("src.txt");
  const int out = FCREATE("dst.txt");
  Text buffer(1, ' ');
  ASSERT_EQ(FREAD(in, buffer, 1), 1);
  EXPECT_EQ(FWRITE(out, "["), 1);
  EXPECT_EQ(copyBetween(in, out, static_cast<int64_t>(body.size())), static_cast<int64_t>(body.size()));
  ASSERT_EQ(FREAD(in, buffer, 1), 1);
  EXPECT_EQ(buffer, ">");
  EXPECT_EQ(FWRITE(out, "]"), 1);
  EXPECT_TRUE(FCLOSE(out));
  EXPECT_TRUE(FCLOSE(in));
  EXPECT_EQ(readFile("dst.txt"), "[" + body + "]");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace av::testing
