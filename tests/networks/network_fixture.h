// A scratch folder with small core and cr tables, a scripted keyboard and an error handler that
// records every store error, for the tests of the network phases.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/file_bytes.h"
#include "support/scratch_folder.h"
#include "tablestore/text.h"

namespace av {

struct CitedRow {
  CitedRow(std::string nr_, std::string text_, std::string doi_ = "")
      : nr(std::move(nr_)), text(std::move(text_)), doi(std::move(doi_)) {}
  std::string nr;
  std::string text;
  std::string doi;  // empty: "10.1/" + nr
};

// A record of core with the fields the local citation scores read.
struct RecordRow {
  std::string key;
  std::string doi;
  int tc = 0;
  std::string py;
};

class NetworkTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // core with nr C 8, cr C 80 and a memo field; one row per (nr, citation key).
  void makeCoreWithIds(const std::vector<std::pair<std::string, std::string>>& records);
  // The same with nr n1, n2, ... and the given keys.
  void makeCore(const std::vector<std::string>& keys);
  // core with nr n1, n2, ..., cr, and doi C 90, tc N 6 and py C 10 as the import makes them.
  void makeCoreWithDois(const std::vector<RecordRow>& records);
  // cr with the import's schema; rau, rpy, journalcr, doi, count and nnr filled from the row.
  void makeCr(const std::vector<CitedRow>& rows);
  // The keys the input form will read, as a script would send them.
  void typeKeys(std::string bytes);

  static bool fileExists(const std::string& name);

  // The named fields of every row of a table in record order: texts trimmed, numbers by value.
  // Closes every table first.
  struct Row {
    std::vector<std::string> text;
    std::vector<long long> number;
    bool deleted = false;
  };
  std::vector<Row> readRows(const std::string& table, const std::vector<std::string>& textFields,
                            const std::vector<std::string>& numberFields);

  std::vector<std::string> errors_;

 private:
  ScratchFolder scratch_;
};

// One arc line of the two-mode network, for the expected bytes.
std::string twoModeArc(int record, int vertex);
// One arc line of the within-set network.
std::string withinSetArc(int citing, int cited);

}  // namespace av
