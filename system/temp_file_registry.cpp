#include <unistd.h>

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

}  // namespace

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
  NamingLock().lock();  // never unlocked: the process is ending
  std::lock_guard<std::mutex> guard(FilesLock());
  for (const std::string& path : Files()) unlink(path.c_str());
  Files().clear();
}

}  // namespace dcafft::host
