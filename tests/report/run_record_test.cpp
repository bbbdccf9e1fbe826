// The report takes the within-set counts and the export's figures from the run's record, as the
// phases returned them, and reads the rest from the files the run left.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "report/report.h"
#include "support/scratch_folder.h"
#include "tablestore/store.h"

namespace av {
namespace {

// The files of the within-set networks for a set without records: lcs.dbf and lcsdoi.net.
void makeEmptyNetworks() {
  DBCREATE("st");
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "NR");
  FIELDPUT("FIELD_TYPE", "C");
  FIELDPUT("FIELD_LEN", Number(8));
  FIELDPUT("FIELD_DEC", Number(0));
  DBCLOSEALL();
  DBCREATE("lcs", "st");
  DBCLOSEALL();
  std::ofstream("lcsdoi.net", std::ios::binary) << "*Vertices 0\r\n*Arcs";
}

bool names(const std::vector<Text>& missing, const char* file) {
  return std::find(missing.begin(), missing.end(), Text(file)) != missing.end();
}

TEST(RunRecordTest, CountsAndFiguresComeFromTheRecordAndANetworkNotMadeIsMissing) {
  ScratchFolder scratch;
  scratch.enter("arcvane-run-record");
  makeEmptyNetworks();
  RunRecord run;
  run.withinSet = WithinSetCounts{true, 7, 5, 3};
  run.exportFigures = ExportFigures{true, 2, 4, 9, 52};

  ReportData data = gatherReport(run);
  EXPECT_TRUE(data.haveNetworks);
  EXPECT_EQ(data.byKey, 7);
  EXPECT_EQ(data.byDoi, 5);
  EXPECT_EQ(data.byBoth, 3);
  EXPECT_EQ(data.doiNetworkArcs, 0);  // lcsdoi.net as it is on the disk
  EXPECT_TRUE(data.exportFigures.written);
  EXPECT_EQ(data.exportFigures.bytes, 52);
  EXPECT_FALSE(names(data.missing, "cr_lcs2.dbf"));

  // A within-set network that gave cr_lcs2 up (Default) leaves the citations unknown.
  run.withinSet.made = false;
  data = gatherReport(run);
  EXPECT_FALSE(data.haveNetworks);
  EXPECT_TRUE(names(data.missing, "cr_lcs2.dbf"));
  scratch.leave();
}

}  // namespace
}  // namespace av
