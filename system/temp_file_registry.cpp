#include <unistd.h>

#include <set>

#include "system/temp_file_registry.h"

namespace dcafft::host {
namespace {

std::set<std::string>& Files() {
  static std::set<std::string> files;
  return files;
}

}  // namespace

std::mutex& TempFileLock() {
  static std::mutex lock;
  return lock;
}

void RegisterTempFile(const std::string& path) { Files().insert(path); }
void ForgetTempFile(const std::string& path) { Files().erase(path); }

void AbandonTempFiles() {
  TempFileLock().lock();  // never unlocked: the process is ending
  for (const std::string& path : Files()) unlink(path.c_str());
  Files().clear();
}

}  // namespace dcafft::host
