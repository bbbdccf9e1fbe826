// Windows build of the tests only (force-included): the few POSIX calls the tests use, so the
// suite builds unchanged with mingw-w64. Calls that have no Windows meaning (setrlimit)
// fail, and the tests that need them are left out of the wine run by tools/windows_test.sh.
#pragma once

#ifdef __cplusplus
#include <direct.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>

#include <windows.h>

// A new folder from the pattern's XXXXXX, made in place. Under wine "/tmp" is the Linux folder.
inline char* mkdtemp(char* pattern) {
  char* x = std::strstr(pattern, "XXXXXX");
  if (x == nullptr) return nullptr;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long v = ::GetTickCount64() * 7919u + attempt * 104729u + static_cast<unsigned>(::_getpid());
    for (int k = 0; k < 6; ++k) x[k] = "abcdefghijklmnopqrstuvwxyz0123456789"[(v >> (k * 5)) % 36];
    if (::_mkdir(pattern) == 0) return pattern;
  }
  return nullptr;
}

inline struct tm* localtime_r(const time_t* t, struct tm* out) { return localtime_s(out, t) == 0 ? out : nullptr; }

inline int pipe(int fds[2]) { return ::_pipe(fds, 4096, 0x8000 /* _O_BINARY */); }
#endif
