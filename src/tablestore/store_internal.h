// What the store's facade files share: the work areas and the run's store settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tablestore/table/table_file.h"
#include "tablestore/table/work_area.h"

namespace av {

WorkArea& currentWorkArea();
// The current area when a table is open in it; otherwise raises "Workarea not in use" and gives nullptr.
WorkArea* usedArea();
// A work area outside the numbered ones, for the target of a copy while it is written (a row action
// edits each row there); DBCLOSEALL closes it too, so an interrupted copy leaves a complete table.
WorkArea& copyTargetArea();
// Runs the action with the given area as the current one (RECNO, FIELDPUT ... act on it).
void runInArea(WorkArea& area, const Action& action);
bool exclusiveSetting();
bool uniqueSetting();

// The work areas of a context of its own (see context.h); its end closes their tables quietly, on
// the thread whose context it is, while that context is still in place.
struct WorkSession;
WorkSession* openWorkSession();
void endWorkSession(WorkSession* own);

// Creates a table (existing files replaced); with keepOpen it is left in the current area at the
// phantom record. False when the creation was refused or given up.
bool createTableFile(const std::string& name, const std::vector<FieldDef>& defs, bool keepOpen);

}  // namespace av
