#include "tablestore/free_space.h"

#include "platform/files.h"

namespace av {

int64_t freeDiskBytes(const char* folder) { return sys::freeDiskBytes(folder); }

}  // namespace av
