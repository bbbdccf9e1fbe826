// Files in the folder that this run does not write but that an earlier run left, and that a user
// would take for this run's results: named by a lasting warning, never changed.
#pragma once

namespace av {

// The answer Y (tables there) uses the tables as they are: warns when data.txt was written after
// core.dbf, since the networks are then made from an earlier import.
void warnOfOlderTables();
// A run that made no export: warns when mtrx.txt or mtrx.sps are older than this run's mtrx.net.
void warnOfEarlierMatrixFiles();

}  // namespace av
