// The system's clock and the few process matters the portable code needs: a thread that takes no
// signals, hooks around fork (POSIX only; nothing on Windows), the size of physical memory and of
// the process's own memory, the cores the process may run on and the return of freed heap memory to
// the system.
#pragma once

#include <cstdint>

namespace av::sys {

struct LocalDate {
  int year;   // e.g. 2024
  int month;  // 1 to 12
  int day;    // 1 to 31
};
LocalDate localDate();  // today, in the local time zone

std::uint64_t physicalMemoryBytes();  // 0 when the system does not tell
// The process's memory that no file backs (heap, stacks; on Windows its committed private memory),
// without the pages of files it maps; 0 when the system does not tell.
std::uint64_t privateMemoryBytes();
// The cores this process may run on (its affinity mask where the system has one, else the cores
// online); at least 1.
unsigned usableCores();
// Gives the heap's free memory back to the system where the C library can (glibc); else nothing.
void releaseFreedMemory();

// While one of these lives, the calling thread takes no signals but the faults it causes itself, and
// threads it starts inherit that; the console's handlers then always run on the program's own thread.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  unsigned char saved_[128];
};

}  // namespace av::sys
