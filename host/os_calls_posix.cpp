/*
 * Wraps the system calls the host needs for reading, temporary files, syncing, renaming, wildcards
 * and counting cores. The functions that open or duplicate a descriptor return a negative value
 * and leave the cause in errno, while the sync and rename functions return the errno value itself,
 * with 0 for success. NoteUmask has to run before CreateUniqueFile for new files to follow the
 * process's umask, because the two share newFileMode.
 */
#include <fnmatch.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/os_calls.h"

namespace dcafft::host {
namespace {

mode_t newFileMode = 0644;

}  // namespace

int64_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  // pread leaves the descriptor's position alone, so it does not disturb sequential writes to the
  // same file. A short count is returned as it is.
  for (;;) {
    const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int OpenUnlinkedTempFile() {
  const std::string dir = TempDirectory();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // EISDIR comes from kernels that do not know O_TMPFILE and see only a directory opened for
  // writing.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = dir + "/.dcafft-spool.XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

int OpenMemoryFile() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  const int fd = memfd_create("dcafft-document", MFD_CLOEXEC);
  if (fd >= 0 || errno != ENOSYS) return fd;
#endif
  return OpenUnlinkedTempFile();
}

int DuplicateDescriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void NoteUmask() {
  // Read where the kernel shows it, so that no other thread ever sees a
  // umask of 0; older kernels only tell it by setting it.
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) {
      // A umask of 0027 gives 0666 & ~0027 = 0640.
      newFileMode = 0666 & ~static_cast<mode_t>(mask);
      return;
    }
  }
  const mode_t mask = umask(0);
  umask(mask);
  newFileMode = 0666 & ~mask;
}

int CreateUniqueFile(std::string* pattern) {
  const int fd = mkostemp(pattern->data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp creates the file as 0600, so the mode is set afterwards. On failure errno is saved
  // first, since close and unlink may change it.
  if (fchmod(fd, newFileMode) != 0) {
    const int error = errno;
    close(fd);
    unlink(pattern->c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// EINVAL means the descriptor does not support syncing, as with a pipe, and counts as success.
int SyncToDisk(int fd) { return fsync(fd) != 0 && errno != EINVAL ? errno : 0; }

int SyncFileSystem(const std::filesystem::path& path) {
  // A bare file name has an empty parent path, which here means the current folder.
  const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = syncfs(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

bool FileSystemSyncAvailable() { return true; }

int RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool IsDeviceOrFifo(const std::filesystem::path& path) {
  std::error_code kind;
  const std::filesystem::file_status existing = std::filesystem::status(path, kind);
  return std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing);
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::string WildcardProblem(const std::string&) { return ""; }

size_t UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell, hence the minimum of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace dcafft::host
