// The run's last step: report.html, the set at a glance, read from the tables and networks that the
// run left in the folder (core, lcs, cr, cr1, au, de, id, wc10, lcsdoi.net) and from the run's
// record (the within-set counts, the export's figures, the maps). A table or network that is
// missing leaves its part of the page saying so; nothing else is asked or changed.
#pragma once

#include "report/report_data.h"
#include "report/run_record.h"

namespace av {

// Reads what the page shows from the tables and from what the run's phases handed on; no table is
// open before or after.
ReportData gatherReport(const RunRecord& run);

// Writes report.html from the tables and the run's record.
void writeReport(const RunRecord& run);

// The most distinct values a top list counts in memory at once (more are counted in parts).
inline constexpr size_t kMaxDistinctInMemory = 400000;

}  // namespace av
