// The two early ends of a run inside MAIN, in process: Quit in the error dialogue and the interrupt
// key unwind to MAIN, which closes the tables (their last records written), releases the folder
// and returns the status; the process goes on and a later run works.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/file_bytes.h"
#include "platform/files.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/runtime.h"
#include "run/trace.h"
#include "tablestore/store.h"

namespace av {
namespace {

namespace fs = std::filesystem;

// A table with one field and n rows, left open in the current area.
void openTableWithRows(int n) {
  DBCREATE("tmpstru");
  DBAPPEND();
  FIELDPUT("field_name", "nr");
  FIELDPUT("field_type", "C");
  FIELDPUT("field_len", Number(8));
  FIELDPUT("field_dec", Number(0));
  DBCREATE("left", "tmpstru");
  for (int k = 0; k < n; ++k) {
    DBAPPEND();
    FIELDPUT("nr", "n" + std::to_string(k));
  }
}

void quitInTheDialogue() {
  AV_CALL("QUITTING");
  openTableWithRows(3);
  DBSELECTAREA(2);
  DBUSEAREA("core");       // missing: the dialogue comes, and the end of scripted input is Quit
  openTableWithRows(100);  // never reached
}

void interrupted() {
  AV_CALL("INTERRUPTED");
  openTableWithRows(3);
  cancelRun();
}

bool g_laterPhaseRan = false;
size_t g_fieldsAtLaterPhase = 99;
void laterPhase() {
  g_laterPhaseRan = true;
  g_fieldsAtLaterPhase = pendingFieldCount();
}

class WayOutTest : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("arcvane-wayout-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

TEST_F(WayOutTest, QuitAndInterruptUnwindToMainWhichClosesTheTablesAndReturns) {
  struct Case {
    void (*phase)();
    int status;
  } cases[] = {{&quitInTheDialogue, 1}, {&interrupted, 0}};
  for (const Case& c : cases) {
    fs::remove("left.dbf");
    g_laterPhaseRan = false;
    Phases p;
    p.twoModeNetwork = c.phase;
    p.withinSetNetwork = &laterPhase;
    EXPECT_EQ(MAIN(p), c.status);
    EXPECT_FALSE(g_laterPhaseRan);
    // Closed on the way out: the count of 3 rows in the header, the rows of 9 bytes and the
    // end-of-file mark after them.
    const std::string table = readFile("left.dbf");
    ASSERT_GE(table.size(), 32u);
    EXPECT_EQ(table[4], 3);
    const size_t header = static_cast<unsigned char>(table[8]) + 256u * static_cast<unsigned char>(table[9]);
    EXPECT_EQ(table.size(), header + 3 * 9 + 1);
    EXPECT_EQ(table.back(), '\x1A');
    sys::FileHandle folder = sys::kNoFile;
    EXPECT_EQ(sys::lockCurrentFolder(&folder), 0);  // the run let the folder go
    sys::releaseFolder(folder);
  }
  EXPECT_EQ(pendingFieldCount(), 0u);

  // The first question's field is gone once it is answered: the next phase starts with none.
  Phases plain;
  plain.twoModeNetwork = &laterPhase;
  EXPECT_EQ(MAIN(plain), 0);
  EXPECT_TRUE(g_laterPhaseRan);
  EXPECT_EQ(g_fieldsAtLaterPhase, 0u);
}

}  // namespace
}  // namespace av
