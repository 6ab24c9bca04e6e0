// Interrupted by SIGINT, SIGTERM, SIGHUP or SIGPIPE, the command removes
// every temporary output file the conversion library is writing
// (dcafft_abandon_outputs) and dies of the signal (status 128 + the
// signal's number).  The signals are blocked in every thread and taken by
// one thread of their own (signals.cpp).  On Windows the console's Ctrl+C,
// Ctrl+Break and close events do the same, ending the process as Ctrl+C
// does (signals_windows.cpp).
#pragma once

namespace dcafft::command {

// Call first in main, before any other thread starts.
void StartSignalCleanup();

// Whether SIGPIPE was ignored when the program started: then a closed pipe
// is a write failure like any other, else the program dies of SIGPIPE.
bool PipeSignalIgnored();

// Removes the temporary files and ends the process as the signal would.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace dcafft::command
