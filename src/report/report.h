// The run's last step: report.html, the set at a glance, read from the tables and networks that the
// run left in the folder (core, lcs, cr, cr1, au, de, id, wc10, cr_lcs2, lcsdoi.net). A table or
// network that is missing leaves its part of the page saying so; nothing else is asked or changed.
#pragma once

#include "report/report_data.h"

namespace av {

// Reads what the page shows; no table is open before or after.
ReportData gatherReport(const ExportFigures& exportFigures);

// Writes report.html from the tables, with the figures of this run's SPSS export.
void writeReport();

// The most distinct values a top list counts in memory at once (more are counted in parts).
inline constexpr size_t kMaxDistinctInMemory = 400000;

}  // namespace av
