// Records read through the read-ahead block and changed there: every change is seen by later reads
// in the run and reaches the file, whatever the order of moves, and a failed write-back is raised.
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "support/write_faults.h"
#include "tablestore/store_fixture.h"
#include "tablestore/io/os_file.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

class RecordCacheTest : public StoreTest {
 protected:
  void TearDown() override {
    injectWriteFault(-1, 0);
    StoreTest::TearDown();
  }

  static constexpr int kWidth = 600;  // about 1,700 records per full read-ahead block
  static constexpr int kRecords = 5000;

  static std::string value(int recno, int version) {
    return "r" + std::to_string(recno) + "v" + std::to_string(version);
  }

  // A table t of kRecords records whose field holds value(recno, 0).
  std::vector<std::string> makeRecords() {
    makeTable("t", {{"f", "c", kWidth, 0}});
    std::vector<std::string> model(kRecords + 1);
    for (int r = 1; r <= kRecords; ++r) {
      DBAPPEND();
      FIELDPUT("f", value(r, 0));
      model[static_cast<size_t>(r)] = value(r, 0);
    }
    DBCLOSEALL();
    DBUSEAREA("t");
    return model;
  }

  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  static void expectFileHolds(const std::vector<std::string>& model) {
    DBCLOSEALL();
    DBUSEAREA("t");
    for (int r = 1; r <= kRecords; ++r) {
      DBGOTO(r);
      ASSERT_EQ(trimmed(FIELDTEXT("f")), model[static_cast<size_t>(r)]) << "record " << r;
    }
    DBCLOSEALL();
    const std::string bytes = readFile("t.dbf");
    ASSERT_EQ(bytes.size(), 32u + 32u + 2u + static_cast<size_t>(kRecords) * (kWidth + 1) + 1u);
  }
};

TEST_F(RecordCacheTest, RewritingEveryRecordInAScanReachesTheFile) {
  std::vector<std::string> model = makeRecords();
  DBEVAL([&model] {
    const int r = static_cast<int>(RECNO().asInt());
    FIELDPUT("f", value(r, 1));
    model[static_cast<size_t>(r)] = value(r, 1);
  });
  // Read back in the same run, across block boundaries, before the table is closed.
  for (int r : {1, kRecords, 1744, 1745, 3489, 2}) {
    DBGOTO(r);
    EXPECT_EQ(trimmed(FIELDTEXT("f")), model[static_cast<size_t>(r)]);
  }
  expectFileHolds(model);
}

// Random jumps, runs of steps forward and back, and changes between them, against a plain model.
TEST_F(RecordCacheTest, ChangesAmongJumpsAndStepsAgreeWithAModel) {
  std::vector<std::string> model = makeRecords();
  std::mt19937 rng(7);
  int version = 1;
  for (int op = 0; op < 6000; ++op) {
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 0) {
      DBGOTO(1 + static_cast<int64_t>(rng() % kRecords));
    } else if (kind == 1) {
      const int steps = static_cast<int>(rng() % 40);
      const int64_t dir = rng() % 2 ? 1 : -1;
      for (int k = 0; k < steps && !DBEOF(); ++k) DBSKIP(dir);
      if (DBEOF()) DBGOTO(kRecords);
    } else if (kind == 2) {
      const int r = static_cast<int>(RECNO().asInt());
      FIELDPUT("f", value(r, ++version));
      model[static_cast<size_t>(r)] = value(r, version);
    }
    const int r = static_cast<int>(RECNO().asInt());
    ASSERT_EQ(trimmed(FIELDTEXT("f")), model[static_cast<size_t>(r)]) << "operation " << op;
  }
  expectFileHolds(model);
}

// Walks in index order read the key field from the index and test deletion marks from flags read
// in one pass: under steps, seeks, key changes, marks, recalls and appends, every read agrees with a
// plain model, for an index on the field and one on upper(field), whose keys are not the field.
TEST_F(RecordCacheTest, IndexOrderReadsAgreeWithAModel) {
  struct Row {
    std::string key, other;
    bool deleted = false;
  };
  for (const bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "upper(k)" : "k");
    makeTable("x", {{"k", "c", 12, 0}, {"o", "c", 250, 0}});  // larger than one read-ahead block
    std::mt19937 rng(11);
    std::vector<Row> model(1);
    const auto randomKey = [&rng] { return "Key" + std::to_string(rng() % 900); };
    for (int r = 1; r <= 6000; ++r) {
      DBAPPEND();
      model.push_back({randomKey(), "other " + std::to_string(r)});
      FIELDPUT("k", model.back().key);
      FIELDPUT("o", model.back().other);
    }
    DBCLOSEALL();  // the records on disk, not in the append buffer
    DBUSEAREA("x");
    const int kPos = FIELDPOS("k");
    const int oPos = FIELDPOS("o");
    if (upper)
      DBCREATEINDEX("x", "upper(k)", [kPos] { return UPPER(FIELDTEXT(kPos)); });
    else
      DBCREATEINDEX("x", "k", [kPos] { return FIELDTEXT(kPos); });
    for (int op = 0; op < 40000; ++op) {
      const int kind = static_cast<int>(rng() % 16);
      if (kind < 9) {
        DBSKIP(rng() % 5 == 0 ? -1 : 1);
        if (DBEOF()) DBGOTOP();
      } else if (kind == 9) {
        DBSEEK(randomKey());
        if (DBEOF()) DBGOTOP();
      } else if (kind == 10) {
        model[static_cast<size_t>(RECNO().asInt())].key = randomKey();
        FIELDPUT(kPos, model[static_cast<size_t>(RECNO().asInt())].key);
      } else if (kind == 11) {
        model[static_cast<size_t>(RECNO().asInt())].other = "changed " + std::to_string(op);
        FIELDPUT(oPos, model[static_cast<size_t>(RECNO().asInt())].other);
      } else if (kind == 12 || kind == 13) {
        model[static_cast<size_t>(RECNO().asInt())].deleted = kind == 12;
        if (kind == 12)
          DBDELETE();
        else
          DBRECALL();
      } else if (kind == 14 && op % 7 == 0) {
        DBAPPEND();
        model.push_back({randomKey(), "appended " + std::to_string(op), false});
        FIELDPUT(kPos, model.back().key);
        FIELDPUT(oPos, model.back().other);
      }
      const Row& row = model[static_cast<size_t>(RECNO().asInt())];
      ASSERT_EQ(DELETED(), row.deleted) << "operation " << op;
      ASSERT_EQ(trimmed(std::string(FIELDVIEW(kPos))), row.key) << "operation " << op;
      if (op % 3 == 0) {
        ASSERT_EQ(trimmed(FIELDTEXT(oPos)), row.other) << "operation " << op;
      }
    }
    // The walk in index order visits every record once, in key order.
    int64_t visited = 0;
    std::string last;
    for (DBGOTOP(); !DBEOF(); DBSKIP()) {
      const std::string key = upper ? UPPER(FIELDTEXT(kPos)) : FIELDTEXT(kPos);
      ASSERT_LE(last, key);
      last = key;
      ++visited;
    }
    EXPECT_EQ(visited, static_cast<int64_t>(model.size()) - 1);
    DBCLOSEALL();
  }
}

// Records changed after jumps stay pending until close: reads in the run see them, marks and recalls and
// changes undone leave the records' bytes as they were, real changes reach the file, and a pending
// record that cannot be written is the table's write error.
TEST_F(RecordCacheTest, RecordsChangedAfterJumpsArePendingUntilClose) {
  std::vector<std::string> model = makeRecords();
  const std::string before = readFile("t.dbf");
  std::mt19937 rng(3);
  std::vector<int64_t> marked;
  for (int k = 0; k < 400; ++k) {
    const int64_t r = 1 + static_cast<int64_t>(rng() % kRecords);
    DBGOTO(r);
    if (k % 4 == 0) {
      FIELDPUT("f", "undone");
      DBGOTO(1 + static_cast<int64_t>(rng() % kRecords));
      DBGOTO(r);
      EXPECT_EQ(trimmed(FIELDTEXT("f")), "undone");
      FIELDPUT("f", model[static_cast<size_t>(r)]);
    } else if (!DELETED()) {
      DBDELETE();
      marked.push_back(r);
    }
  }
  for (const int64_t r : marked) {
    DBGOTO(r);
    ASSERT_TRUE(DELETED()) << r;
    DBRECALL();
  }
  DBCLOSEALL();
  std::string after = readFile("t.dbf");
  after.replace(1, 3, before.substr(1, 3));  // the date of the last update
  EXPECT_TRUE(after == before);

  DBUSEAREA("t");
  for (int k = 0; k < 50; ++k) {
    const int r = 1 + static_cast<int>(rng() % kRecords);
    DBGOTO(r);
    FIELDPUT("f", value(r, 9));
    model[static_cast<size_t>(r)] = value(r, 9);
  }
  expectFileHolds(model);

  DBUSEAREA("t");
  DBGOTO(2000);
  FIELDPUT("f", "held");
  DBGOTO(4000);
  injectWriteFault(1, sys::diskFullError());
  DBCLOSEALL();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: t.dbf");
}

TEST_F(RecordCacheTest, FailedWriteBackOfChangedRecordsIsAWriteError) {
  makeRecords();
  DBGOTO(10);
  FIELDPUT("f", "changed");
  DBSKIP();
  injectWriteFault(1, sys::diskFullError());
  DBCLOSEALL();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].message(), "Error DBFNTX/1011  Write error: t.dbf");
}

}  // namespace
}  // namespace av::testing
