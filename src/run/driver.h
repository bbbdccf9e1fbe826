// The run driver: MAIN runs the introduction, the first question, the import when it is asked for,
// and the outputs in their fixed order. The phases are handed in by the program that wires them
// (src/main.cpp), so that this layer does not depend on the passes above it; what a phase returns
// for a later one travels in the run record that the wiring keeps and hands to the report.
#pragma once

#include <functional>

namespace av {

struct Phases {
  std::function<void()> importRecords;  // ZELM
  std::function<void()> twoModeNetwork;
  std::function<void()> withinSetNetwork;
  std::function<void()> withinSetNetworkAgain;  // the second call, after the export; unset: withinSetNetwork
  std::function<void()> scienceMaps;  // after the first within-set network
  std::function<bool()> spssExport;   // true when the user chose to continue
  std::function<void()> report;       // the last step, after the export was written or declined
};

// Runs the whole program and returns the exit status: 0, also after the interrupt key, 1 after
// Quit in the error dialogue or an internal failure, that of interruptExitStatus() after a
// termination signal (128 + its number; 1 for a closed console on Windows). Every end
// of the run goes the same way: an early end unwinds to here, where the tables and captures are
// closed, the console restored and the message written; then the folder is let go and the
// console window, where it is the program's own, waits for a key. An early end that cannot
// unwind (in a destructor during an unwinding) finishes the same way and ends the process.
int MAIN(const Phases& phases);

// Closes every table, releases the working values, empties the pending input fields and closes the
// alternate capture file (with its end-of-file mark). On a pass beside the program's thread it
// closes that pass's tables only: the fields and the captures are the program thread's.
void resetSession();

}  // namespace av
