// The temporary output files of this process, to remove when it is ended
// by a signal: AtomicOutputFile registers each while it is being written.
#pragma once

#include <mutex>
#include <string>

namespace dcafft::host {

// Hold TempFileLock() around making a file and registering it, and around
// renaming it and forgetting it.
std::mutex& TempFileLock();
void RegisterTempFile(const std::string& path);  // with TempFileLock() held
void ForgetTempFile(const std::string& path);    // with TempFileLock() held

// Removes every registered file and keeps the lock until the process ends,
// so that none is made or renamed after; for a process about to die.
void AbandonTempFiles();

}  // namespace dcafft::host
