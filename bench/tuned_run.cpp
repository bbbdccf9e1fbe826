// The program with other options, for the benchmarks: `arcvane_tuned [--memory-budget-mb N]
// [--ntx-limit-mb N]` runs in the current folder as arcvane does, with the store's memory budget
// and the largest index file written set to that many MB (0 or none: as the program runs). The
// program itself reads no setting; the benchmarks compare its runs under other budgets with this.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program.h"
#include "tablestore/context.h"

int main(int argc, char** argv) {
  av::Options& options = av::threadContext().options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const uint64_t mb = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--memory-budget-mb") == 0) {
      options.memoryBudget = mb << 20;
    } else if (std::strcmp(argv[i], "--ntx-limit-mb") == 0) {
      options.ntxByteLimit = mb << 20;
    } else {
      std::fprintf(stderr, "arcvane_tuned: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  return av::runProgram();
}
