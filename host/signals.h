// Interrupted by SIGINT, SIGTERM, SIGHUP or SIGPIPE, the converter removes
// every temporary output file it made and dies of the signal (status
// 128 + the signal's number).  The signals are blocked in every thread and
// taken by one thread of their own, which holds the registry's lock while it
// removes the files, so no file is made or renamed while it does
// (signals.cpp).  On Windows the console's Ctrl+C, Ctrl+Break and close
// events do the same, ending the process as Ctrl+C does
// (signals_windows.cpp).  The registry is temp_file_registry.cpp.
#pragma once

#include <mutex>
#include <string>

namespace dcafft::host {

// Call first in main, before any other thread starts.
void StartSignalCleanup();

// Temporary files to remove on a signal.  Hold TempFileLock() around making
// a file and registering it, and around renaming it and forgetting it.
std::mutex& TempFileLock();
void RegisterTempFile(const std::string& path);  // with TempFileLock() held
void ForgetTempFile(const std::string& path);    // with TempFileLock() held
void RemoveTempFiles();                          // with TempFileLock() held

// Whether SIGPIPE was ignored when the program started: then a closed pipe
// is a write failure like any other, else the program dies of SIGPIPE.
bool PipeSignalIgnored();

// Removes the temporary files and ends the process as the signal would.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace dcafft::host
