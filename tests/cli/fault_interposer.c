/* Preloaded into dcafft by the command-line tests: makes system calls on one
 * input file fail as a failing disk or a network file system would.
 *
 *   FAULT_PATH=SUFFIX       watch descriptors opened on a path ending in SUFFIX
 *   FAULT_READ=N            the N-th read on a watched descriptor fails with EIO
 *   FAULT_LSEEK=N           the N-th lseek on a watched descriptor fails with EIO
 *   FAULT_SHRINK_AT_READ=N  before the N-th read the file is cut to half its size
 *   FAULT_SYNCFS=1          syncfs fails with EIO, as a disk that fails writing back
 *   FAULT_NO_TMPFILE=1      open with O_TMPFILE fails with EOPNOTSUPP, as a file system
 *                           without files that have no name (vfat, NFS, FUSE)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 1024

static char watched[MAX_FDS];
static char watchedPath[4096];
static int reads, seeks;

static long Setting(const char* name) {
  const char* value = getenv(name);
  return value == NULL ? 0 : atol(value);
}

static void Watch(int fd, const char* path) {
  const char* suffix = getenv("FAULT_PATH");
  if (fd < 0 || fd >= MAX_FDS || suffix == NULL || path == NULL) return;
  const size_t n = strlen(path), m = strlen(suffix);
  watched[fd] = n >= m && strcmp(path + n - m, suffix) == 0;
  if (watched[fd] && n < sizeof watchedPath) memcpy(watchedPath, path, n + 1);
}

static int IsWatched(int fd) { return fd >= 0 && fd < MAX_FDS && watched[fd]; }

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

static int RefuseTmpfile(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || !Setting("FAULT_NO_TMPFILE")) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (RefuseTmpfile(flags)) return -1;
  const int fd = NEXT(open)(path, flags, mode);
  Watch(fd, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (RefuseTmpfile(flags)) return -1;
  const int fd = NEXT(open64)(path, flags, mode);
  Watch(fd, path);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (RefuseTmpfile(flags)) return -1;
  const int fd = NEXT(openat)(dir, path, flags, mode);
  Watch(fd, path);
  return fd;
}

int close(int fd) {
  if (fd >= 0 && fd < MAX_FDS) watched[fd] = 0;
  return NEXT(close)(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (IsWatched(fd)) {
    ++reads;
    if (reads == Setting("FAULT_SHRINK_AT_READ")) {
      struct stat info;
      if (fstat(fd, &info) == 0 && truncate(watchedPath, info.st_size / 2) != 0) abort();
    }
    if (reads == Setting("FAULT_READ")) {
      errno = EIO;
      return -1;
    }
  }
  return NEXT(read)(fd, buffer, count);
}

static int FailSeek(int fd) {
  if (!IsWatched(fd)) return 0;
  return ++seeks == Setting("FAULT_LSEEK");
}

off_t lseek(int fd, off_t offset, int whence) {
  if (FailSeek(fd)) {
    errno = EIO;
    return -1;
  }
  return NEXT(lseek)(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  if (FailSeek(fd)) {
    errno = EIO;
    return -1;
  }
  return NEXT(lseek64)(fd, offset, whence);
}

int syncfs(int fd) {
  if (Setting("FAULT_SYNCFS")) {
    errno = EIO;
    return -1;
  }
  return NEXT(syncfs)(fd);
}
