// The within-set network once more after the SPSS export: the files of the first call, whether
// the repeat keeps them or, where something changed or failed since, makes them all again.
#include <filesystem>
#include <functional>
#include <map>

#include "networks/network_fixture.h"
#include "networks/networks.h"
#include "networks/within_set_repeat.h"
#include "platform/files.h"
#include "run/driver.h"
#include "tablestore/files.h"
#include "tablestore/number.h"
#include "tablestore/store.h"

namespace av {
namespace {

// Every file the within-set network writes, cr1 with the vrecno it sets, and its capture.
const char* const kNetworkFiles[] = {"lcs.net",     "lcsdoi.net", "lcs.dbf",     "core_lcs.dbf", "core_lcs.dbt",
                                     "cr1_lcs.dbf", "cr_lcs.dbf", "cr_lcs2.dbf", "cr3.ntx",      "nr1.ntx",
                                     "cr1.ntx",     "cr2.ntx",    "temp.txt",    "cr1.dbf"};

using Files = std::map<std::string, std::string>;

Files networkFiles() {
  DBCLOSEALL();
  Files files;
  for (const char* name : kNetworkFiles) files[name] = readFile(name);
  return files;
}

void expectSameFiles(const Files& got, const Files& want) {
  for (const auto& [name, bytes] : want) {
    EXPECT_TRUE(got.at(name) == bytes) << name << ": " << got.at(name).size() << " bytes, " << bytes.size() << " wanted";
  }
}

sys::FileStamp stampOf(const char* name) {
  sys::FileStamp stamp;
  EXPECT_EQ(sys::pathStamp(name, &stamp), 0) << name;
  return stamp;
}

class WithinSetRepeat : public NetworkTest {
 protected:
  // Eight records citing one another in other cases, one by DOI only, and sixty references beside,
  // so that the indexes of 254-byte keys (two entries a page) run over many pages.
  void makeTables() {
    std::vector<RecordRow> records;
    for (int i = 1; i <= 8; ++i) {
      const std::string n = std::to_string(i);
      records.push_back({"Author" + n + " A, 200" + n + ", J" + n + ", V" + n + ", P" + n, "10.5/r" + n, i, "200" + n});
    }
    makeCoreWithDois(records);
    std::vector<CitedRow> refs;
    for (int i = 1; i <= 8; ++i) {
      const std::string citing = "n" + std::to_string(i);
      const std::string cited = std::to_string(i % 8 + 1);
      refs.emplace_back(citing, "AUTHOR" + cited + " A, 200" + cited + ", J" + cited + ", V" + cited + ", P" + cited);
      refs.emplace_back(citing, "Other " + std::to_string(i), "DOI 10.5/R" + std::to_string((i + 2) % 8 + 1));
      for (int j = 0; j < 8; ++j) refs.emplace_back(citing, "REF " + std::to_string((i * 7 + j * 3) % 40));
    }
    makeCr(refs);
  }

  // The run up to the repeat: both networks, the export at threshold 1, and the driver's renumbering.
  void runToTheRepeat() {
    makeTables();
    twoModeNetwork();
    resetSession();
    withinSetNetwork(&call_);
    resetSession();
    first_ = networkFiles();
    typeKeys("y\r");
    ASSERT_TRUE(spssExport().continued);
    resetSession();
    DBUSEAREA("cr1");
    const int vrecno = FIELDPOS("vrecno");
    DBEVAL([vrecno] { FIELDPUT(vrecno, RECNO()); });
    resetSession();
  }

  Files first_;
  WithinSetCall call_;
};

TEST_F(WithinSetRepeat, KeepsTheFirstCallsFilesAndMakesWhatTheExportReplaced) {
  runToTheRepeat();
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_NE(readFile("cr2.ntx"), first_["cr2.ntx"]);  // the export's index on cr1
  EXPECT_NE(readFile("temp.txt"), first_["temp.txt"]);
  EXPECT_GT(first_["cr2.ntx"].size(), 20 * 1024u);
  EXPECT_NE(first_["lcsdoi.net"], first_["lcs.net"]);
  const sys::FileStamp table = stampOf("cr_lcs.dbf");

  ASSERT_TRUE(withinSetCallStillValid(call_));
  withinSetNetworkAgain(call_);
  resetSession();
  expectSameFiles(networkFiles(), first_);
  const sys::FileStamp after = stampOf("cr_lcs.dbf");
  EXPECT_TRUE(after.sameFile(table) && after.sameTime(table));  // kept, not written again
  EXPECT_FALSE(withinSetCallStillValid(call_));  // a third call would make everything again

  // A full call on the same tables agrees byte for byte.
  withinSetNetwork();
  resetSession();
  expectSameFiles(networkFiles(), first_);
  EXPECT_TRUE(errors_.empty());
}

// Whatever happened between the calls, the repeat leaves what a full call leaves.
TEST_F(WithinSetRepeat, MakesEverythingAgainWhereTheFirstCallsFilesCannotBeTrusted) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool networkChanges;
  };
  const Case cases[] = {
      {"an error in between", [] { DBUSEAREA("missing"); }, false},
      {"core changed",
       [] {
         DBUSEAREA("core");
         DBGOTO(3);
         FIELDPUT("cr", "Author4 A, 2004, J4, V4, P4");  // record 3 takes record 4's key
         DBCLOSEALL();
       },
       true},
      {"a work table removed", [] { FERASE("cr_lcs2.dbf"); }, false},
      {"lcs.net removed", [] { FERASE("lcs.net"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runToTheRepeat();
    c.change();
    EXPECT_FALSE(withinSetCallStillValid(call_));
    withinSetNetworkAgain(call_);
    resetSession();
    const Files again = networkFiles();
    withinSetNetwork();
    resetSession();
    expectSameFiles(again, networkFiles());
    EXPECT_EQ(again.at("lcs.net") != first_.at("lcs.net"), c.networkChanges);
    if (!c.networkChanges) expectSameFiles(again, first_);
  }
}

TEST_F(WithinSetRepeat, ACallThatMetAnErrorIsNotReused) {
  makeTables();
  twoModeNetwork();
  resetSession();
  std::filesystem::create_directory("cr_lcs2.dbf");  // the copy of the citations cannot be created
  WithinSetCall call;
  withinSetNetwork(&call);
  resetSession();
  EXPECT_FALSE(errors_.empty());
  EXPECT_FALSE(withinSetCallStillValid(call));
}

}  // namespace
}  // namespace av
