// The free space of the disk that holds a folder: the bytes an ordinary user may still write there.
// One system call in one small function, so that it can move to the platform layer as it stands.
#pragma once

#include <cstdint>

namespace av {

// -1 when the system cannot tell.
int64_t freeDiskBytes(const char* folder);

}  // namespace av
