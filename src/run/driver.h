// The run driver: MAIN runs the introduction, the first question, the import when it is asked for,
// and the outputs in their fixed order. The phases are handed in, so that this layer does not depend
// on the passes above it.
#pragma once

namespace av {

struct Phases {
  void (*importRecords)() = nullptr;  // ZELM
  void (*twoModeNetwork)() = nullptr;
  void (*withinSetNetwork)() = nullptr;
  void (*withinSetNetworkAgain)() = nullptr;  // the second call, after the export; unset: withinSetNetwork
  void (*scienceMaps)() = nullptr;  // after the first within-set network
  bool (*spssExport)() = nullptr;  // true when the user chose to continue
  void (*report)() = nullptr;      // the last step, after the export was written or declined
};

// Runs the whole program and returns the exit status: 0, also after the interrupt key, and 1 after
// Quit in the error dialogue. Both early ends unwind to here; the tables and captures are closed,
// the console restored and the message written before MAIN returns.
int MAIN(const Phases& phases);

// Closes every table, releases the working values, empties the pending input fields and closes the
// alternate capture file (with its end-of-file mark).
void resetSession();

}  // namespace av
