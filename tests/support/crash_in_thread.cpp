// A test program that crashes on a worker thread: the program's signal and crash handlers are
// installed as the program installs them, then a thread started as the program starts its own (the
// signals blocked) writes where no memory is, in its work or, with the argument "at-end", in what
// runs as the thread ends (a thread-local object's destructor). The process must end with a status
// that is not 0.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/system.h"
#include "run/signals.h"

namespace {

// Read at run time, so that the compiler cannot see the fault coming; not null, so that the
// undefined-behaviour checks of a sanitizer build let the store go ahead and fault.
volatile std::uintptr_t g_nowhere = 16;

void fault() { *reinterpret_cast<volatile int*>(g_nowhere) = 1; }

struct FaultsAtThreadEnd {
  int touched = 0;
  ~FaultsAtThreadEnd() { fault(); }
};

}  // namespace

int main(int argc, char** argv) {
  const bool atEnd = argc > 1 && std::strcmp(argv[1], "at-end") == 0;
  av::installSignalHandlers();
  std::thread worker;
  {
    const av::sys::SignalsBlocked blocked;
    worker = std::thread([atEnd] {
      std::fputs("the worker faults\n", stdout);
      std::fflush(stdout);
      if (!atEnd) fault();
      thread_local FaultsAtThreadEnd last;
      last.touched = 1;
    });
  }
  worker.join();
  std::fputs("the worker ended\n", stdout);
  return 0;
}
