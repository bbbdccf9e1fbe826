/*
 * Passes the folder on and returns the file system object's answer unchanged.
 */
#include "tablestore/free_space.h"

#include "tablestore/io/file_system.h"

namespace av {

int64_t freeDiskBytes(const char* folder) { return fileSystem().freeSpace(folder); }

}  // namespace av
