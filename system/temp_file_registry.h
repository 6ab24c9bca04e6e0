// The temporary output files of this process, to remove when it is ended
// by a signal: AtomicOutputFile registers each while it is being written.
#pragma once

#include <shared_mutex>
#include <string>

namespace dcafft::host {

// Held shared around each step that makes an output's temporary file or
// gives an output its name (registering or forgetting the temporary with
// it), so that many threads name their files at once, and AbandonTempFiles
// waits for the steps under way.  Each step asks OutputsAbandoned() once it
// holds the lock, and refuses when it answers true.
std::shared_mutex& NamingLock();
void RegisterTempFile(const std::string& path);  // with NamingLock() held
void ForgetTempFile(const std::string& path);    // with NamingLock() held

// True from the moment AbandonTempFiles begins, for the rest of the process.
bool OutputsAbandoned();

// From now on lets no output file be made or named (OutputsAbandoned),
// waits for the steps under way, and removes every registered file; for a
// process about to die.  No thread is left waiting: steps that come later
// refuse at once.
void AbandonTempFiles();

}  // namespace dcafft::host
