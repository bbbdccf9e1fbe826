// Signals of the run: the interrupt signal and a terminal resize only set flags (the run looks at
// them in normal context); crash and termination signals put the terminal back and then take
// their default course; a file-size limit turns into write errors instead of ending the run.
#pragma once

namespace av {

void installSignalHandlers();
// Whether SIGINT has come (the flag stays set: the run ends on it).
bool interruptSignalled();
// Whether the terminal changed its size since the last call.
bool takeResizeSignal();

}  // namespace av
