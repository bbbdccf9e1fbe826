// The clock, signal masks of threads and fork hooks on POSIX systems.
#include "platform/system.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#if defined(__GLIBC__) && !defined(ARCVANE_PORTABLE_POSIX)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace av::sys {

static_assert(sizeof(sigset_t) <= 128, "SignalsBlocked keeps the previous mask in place");

LocalDate localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return LocalDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::uint64_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

// On Linux, /proc/self/statm gives the resident pages and, of them, those shared with files; the
// rest is the process's own. Elsewhere the portable build does not tell.
std::uint64_t privateMemoryBytes() {
#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  const int got = std::fscanf(f, "%llu %llu %llu", &size, &resident, &shared);
  std::fclose(f);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (got != 3 || pageSize <= 0 || resident < shared) return 0;
  return std::uint64_t(resident - shared) * std::uint64_t(pageSize);
#else
  return 0;
#endif
}

unsigned usableCores() {
#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void releaseFreedMemory() {
#if defined(__GLIBC__) && !defined(ARCVANE_PORTABLE_POSIX)
  ::malloc_trim(0);
#endif
}

SignalsBlocked::SignalsBlocked() {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // Faults are raised in the thread that caused them, and a blocked one ends the process without its
  // handler: they stay open.
  for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, fault);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::memcpy(saved_, &previous, sizeof previous);
}

SignalsBlocked::~SignalsBlocked() {
  sigset_t previous;
  std::memcpy(&previous, saved_, sizeof previous);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace av::sys
