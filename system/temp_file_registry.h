// The temporary output files of this process, to remove when it is ended
// by a signal: AtomicOutputFile registers each while it is being written.
#pragma once

#include <shared_mutex>
#include <string>

namespace dcafft::host {

// Held shared around each step that makes an output's temporary file or
// gives an output its name (registering or forgetting the temporary with
// it), so that many threads name their files at once while none does once
// AbandonTempFiles has begun.
std::shared_mutex& NamingLock();
void RegisterTempFile(const std::string& path);  // with NamingLock() held
void ForgetTempFile(const std::string& path);    // with NamingLock() held

// Takes NamingLock() for itself until the process ends, so that no file is
// made or named after, and removes every registered file; for a process
// about to die.
void AbandonTempFiles();

}  // namespace dcafft::host
