#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include "system/temp_file_registry.h"

namespace dcafft::host {
namespace {

// The set apart from NamingLock: its holders share that one.
std::mutex& FilesLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& Files() {
  static std::set<std::string> files;
  return files;
}

std::atomic<bool> abandoned{false};

}  // namespace

bool OutputsAbandoned() { return abandoned.load(); }

std::shared_mutex& NamingLock() {
  static std::shared_mutex lock;
  return lock;
}

void RegisterTempFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(FilesLock());
  Files().insert(path);
}

void ForgetTempFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(FilesLock());
  Files().erase(path);
}

void AbandonTempFiles() {
  // Set before the lock is taken: a step that gets the lock after us sees
  // it.  Held for ever, the lock would leave every later step blocked.
  abandoned.store(true);
  std::unique_lock<std::shared_mutex> naming(NamingLock());
  std::lock_guard<std::mutex> guard(FilesLock());
  for (const std::string& path : Files()) unlink(path.c_str());
  Files().clear();
}

}  // namespace dcafft::host
