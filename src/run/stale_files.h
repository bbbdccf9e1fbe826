// Files in the folder that this run does not write but that an earlier run left, and that a user
// would take for this run's results: named by a lasting warning, never changed.
#pragma once

namespace av {

// The answer Y (tables there) uses the tables as they are: warns when steps.txt says that the import
// that made them did not finish or left tables cut, or that data.txt is not the file it read (size
// and hash); for tables made before steps.txt existed, when data.txt was written after core.dbf.
void warnOfOlderTables();
// A run that made no export: warns when a cut matrix (mtrx.txt.tmp) is left by an earlier export,
// and when mtrx.txt or mtrx.sps are older than this run's mtrx.net.
void warnOfEarlierMatrixFiles();

}  // namespace av
