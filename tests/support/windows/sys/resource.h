// Windows build of the tests only: there are no resource limits, so setting one fails.
#pragma once

#define RLIMIT_FSIZE 1
#define SIGXFSZ 25
struct rlimit {
  unsigned long long rlim_cur;
  unsigned long long rlim_max;
};
inline int setrlimit(int, const struct rlimit*) { return -1; }
