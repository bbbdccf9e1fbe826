// Signals of the run: the interrupt signal and a terminal resize only set flags (the run looks at
// them in normal context); termination signals (SIGTERM, SIGHUP, SIGQUIT, a closed console) set the
// interrupt flag too, so that they end the run as Ctrl+C does; crash signals put the terminal back
// and then take their default course; a file-size limit turns into write errors instead of ending
// the run.
#pragma once

namespace av {

void installSignalHandlers();
// Whether SIGINT has come (the flag stays set: the run ends on it).
bool interruptSignalled();
// The exit status of a run ended by the interrupt: 0 for Ctrl+C, 128 + the signal's number for a
// termination signal (1 for a closed console on Windows).
int interruptExitStatus();
// Whether the terminal changed its size since the last call.
bool takeResizeSignal();

}  // namespace av
