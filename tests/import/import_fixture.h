// Shared helpers of the import tests: a fresh scratch directory per test, files as bytes, and a
// scripted error handler that records what was raised.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "run/backend.h"
#include "support/scratch_folder.h"
#include "tablestore/host.h"

namespace av::testing {

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs the test in a new empty directory and returns to the old one afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.enter("av_import");
    installConsoleBackend(makeSilentBackend(), 25, 80);  // a fresh console: no warnings from earlier tests
    installStoreHost(hostAnswering([this](const StoreError& e) {
      raised_.push_back(e.message());
      return ErrorChoice::Default;
    }));
  }
  void TearDown() override {
    resetStoreHost();
    scratch_.leave();
  }

  ScratchFolder scratch_;
  std::vector<std::string> raised_;
};

}  // namespace av::testing

#include "import/passes.h"
#include "tablestore/store.h"

namespace av::testing {

// data.txt as given, then the import from the conversion through the person lists.
inline void importThroughPersons(const std::string& export_) {
  writeBytes("data.txt", export_);
  convertInput();
  GENERATE();
  loadLines();
  writeRecords();
  longFieldsAndPersons();
}

// The text of a field of row recno of a table, without trailing blanks.
inline std::string cell(const char* table, int64_t recno, const char* field) {
  DBSELECTAREA(9);
  DBUSEAREA(table);
  DBGOTO(recno);
  std::string value = TRIM(FIELDTEXT(field));
  DBCLOSEALL();
  return value;
}

inline int64_t number(const char* table, int64_t recno, const char* field) {
  DBSELECTAREA(9);
  DBUSEAREA(table);
  DBGOTO(recno);
  const int64_t value = FIELDNUM(field).asInt();
  DBCLOSEALL();
  return value;
}

inline int64_t rows(const char* table) {
  DBSELECTAREA(9);
  DBUSEAREA(table);
  const int64_t n = RECCOUNT().asInt();
  DBCLOSEALL();
  return n;
}

}  // namespace av::testing
