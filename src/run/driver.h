// The run driver: MAIN runs the introduction, the first question, the import when it is asked for,
// and the outputs in their fixed order. The phases are handed in, so that this layer does not depend
// on the passes above it.
#pragma once

namespace av {

struct Phases {
  void (*importRecords)() = nullptr;   // ZELM
  void (*twoModeNetwork)() = nullptr;
  void (*withinSetNetwork)() = nullptr;
  bool (*spssExport)() = nullptr;      // true when the user chose to continue
};

// Runs the whole program and returns the exit status (0; Quit in the error dialogue ends the process
// with 1 and the interrupt key with 0 without returning).
int MAIN(const Phases& phases);

// Closes every table, releases the working values, empties the pending input fields and closes the
// alternate capture file (with its end-of-file mark).
void resetSession();

}  // namespace av
