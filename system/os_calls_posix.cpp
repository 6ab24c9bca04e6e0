/*
 * Makes the header's calls through Linux's and POSIX's own, giving back a descriptor or count with
 * errno set, or errno's value as the result. Where a kernel or file system lacks a newer call, an
 * older way to the same end is tried. An output file comes from CreateUnnamedFile and
 * LinkUnnamedFile, or from CreateUniqueFile and a rename. NoteUmask writes newFileMode and
 * CreateUniqueFile reads it without a lock, so NoteUmask has to run first.
 */
#include <fnmatch.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "system/os_calls.h"

namespace dcafft::host {
namespace {

// 0666 less a umask of 022; it stands until NoteUmask has run.
mode_t newFileMode = 0644;

}  // namespace

int64_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // May be less than size: SpillSink::CopyTo goes on from the count it gets and stops at 0.
    return n;
  }
}

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, or temporary names would begin at the root folder.
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int OpenUnlinkedTempFile() {
  const std::string dir = TempDirectory();
  // With O_TMPFILE, O_EXCL means that linkat cannot name the file later. A kernel that does not
  // know O_TMPFILE answers EISDIR.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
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
  // Only a kernel without memfd_create leads on to the temporary file; running out of descriptors,
  // say, is reported.
  if (fd >= 0 || errno != ENOSYS) return fd;
#endif
  return OpenUnlinkedTempFile();
}

// dup would leave the copy open across exec; here the flag is set in the same step.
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
      // A umask of 022 gives 0666 & ~022 = 0644.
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
  // mkostemp makes the file 0600. fchmod pays no heed to the umask, so newFileMode has it taken
  // off already.
  if (fchmod(fd, newFileMode) != 0) {
    const int error = errno;
    close(fd);
    unlink(pattern->c_str());
    errno = error;
    return -1;
  }
  return fd;
}

int SyncToDisk(int fd) { return fsync(fd) != 0 && errno != EINVAL ? errno : 0; }

void StartWriteBack(int fd) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // Offset 0 with length 0 covers the file to its end.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

int OpenFolder(const std::filesystem::path& path) {
  // The parent path of a bare file name is empty and means the current folder.
  return open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int SyncFileSystem(int folder) { return syncfs(folder) == 0 ? 0 : errno; }

int SyncFileSystem(const std::filesystem::path& path) {
  const int fd = OpenFolder(path);
  if (fd < 0) return errno;
  const int error = SyncFileSystem(fd);
  close(fd);
  return error;
}

bool FileSystemSyncAvailable() { return true; }

int RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call;
  // EEXIST is the answer itself and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without renameat2's flag: a second name, which link never
  // replaces, then the first one dropped.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // The file has its new name by now, so the result is 0 whether or not the old one goes.
  unlink(from.c_str());
  return 0;
}

int CreateUnnamedFile(const std::string& dir) {
#if defined(O_TMPFILE) && defined(__linux__) && !defined(__EMSCRIPTEN__)
  // No O_EXCL, unlike OpenUnlinkedTempFile: it would keep LinkUnnamedFile from naming the file.
  return open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int LinkUnnamedFile(int fd, const std::string& path) {
#if defined(O_TMPFILE) && defined(__linux__) && !defined(__EMSCRIPTEN__)
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // ENOENT while /proc is there concerns path, such as a missing folder.
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return errno;
  // No /proc: the descriptor itself, which takes CAP_DAC_READ_SEARCH.
  return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
#else
  (void)fd;
  (void)path;
  return EOPNOTSUPP;
#endif
}

bool IdentityOf(int fd, FileIdentity* identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  *identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool NameTaken(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void LookUpName(const std::string& path) {
  struct stat info;
  lstat(path.c_str(), &info);
}

long ProcessId() { return static_cast<long>(getpid()); }

bool ProcessEnded(long pid) {
  // Signal 0 only asks: EPERM means the process exists. A pid of 0 or less would address process
  // groups.
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool IsDeviceOrFifo(const std::filesystem::path& path) {
  std::error_code kind;
  const std::filesystem::file_status existing = std::filesystem::status(path, kind);
  return std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing);
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  // Without flags, '*' matches '/' and a leading dot too.
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::string WildcardProblem(const std::string&) { return ""; }

size_t UsableCores() {
  cpu_set_t set;
  // The affinity mask can hold fewer processors than the machine has.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace dcafft::host
