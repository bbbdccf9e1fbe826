// A fresh temporary directory per test (the store works in the current directory), a scripted
// error handler that records every error, and small byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/scratch_folder.h"
#include "tablestore/damaged_files.h"
#include "tablestore/error.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.enter("av-store");
    clearDamaged();
    noticesSeen().clear();
    StoreHost host = hostAnswering([this](const StoreError& e) {
      errors.push_back(e);
      if (!answers.empty()) {
        const ErrorChoice c = answers.front();
        answers.pop_front();
        return c;
      }
      return ErrorChoice::Default;
    });
    host.notice = [](std::string_view text) { noticesSeen().emplace_back(text); };
    installStoreHost(std::move(host));
  }
  // The notices for the user (lasting warnings in a run) since the test began.
  static std::vector<std::string>& noticesSeen() {
    static std::vector<std::string> texts;
    return texts;
  }
  void TearDown() override {
    DBCLOSEALL();
    storeSet(8, "on");
    storeSet(10, "off");
    resetStoreHost();
    scratch_.leave();
  }

  static void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // The table's bytes with the update date (bytes 1 to 3) blanked out.
  static std::string withoutDate(std::string bytes) {
    for (size_t k = 1; k < 4 && k < bytes.size(); ++k) bytes[k] = 0;
    return bytes;
  }

  // Creates and opens a table from (name, type, width, decimals) rows through a structure table.
  static void makeTable(const std::string& name,
                        const std::vector<std::tuple<std::string, std::string, int, int>>& rows) {
    DBCREATE("tmpstru");
    for (const auto& [n, t, w, d] : rows) {
      DBAPPEND();
      FIELDPUT("field_name", n);
      FIELDPUT("field_type", t);
      FIELDPUT("field_len", Number(w));
      FIELDPUT("field_dec", Number(d));
    }
    DBCREATE(name, "tmpstru");
  }

  std::vector<StoreError> errors;
  std::deque<ErrorChoice> answers;
  ScratchFolder scratch_;
};

}  // namespace av::testing
