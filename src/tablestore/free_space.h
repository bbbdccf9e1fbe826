// The free space of the disk that holds a folder: the bytes an ordinary user may still write there.
#pragma once

#include <cstdint>

namespace av {

// -1 when the system cannot tell.
int64_t freeDiskBytes(const char* folder);

}  // namespace av
