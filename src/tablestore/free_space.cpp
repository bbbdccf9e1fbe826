#include "tablestore/free_space.h"

#include <sys/statvfs.h>

namespace av {

int64_t freeDiskBytes(const char* folder) {
  struct statvfs s {};
  if (::statvfs(folder, &s) != 0) return -1;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

}  // namespace av
