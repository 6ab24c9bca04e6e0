// The few file and process calls the command makes that differ between
// POSIX and Windows, each with POSIX's meaning: os_calls_posix.cpp makes
// them, os_calls_windows.cpp gives Windows' equivalents.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#if !defined(O_CLOEXEC)  // Windows: handles are not inherited unless asked
#define O_CLOEXEC 0
#endif
#if !defined(O_BINARY)  // POSIX: every file is binary
#define O_BINARY 0
#endif

namespace dcafft::host {

// pread: up to size bytes at offset, retried on EINTR; the count, 0 at the
// end, -1 with errno set.  The descriptor's own offset is left as it was.
int64_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset);

// The directory for temporary files: $TMPDIR, else the system's (/tmp).
std::string TempDirectory();

// A new temporary file in TempDirectory(), open for reading and writing,
// that disappears when closed (unlinked at once where the system can);
// -1 with errno set when none can be made.
int OpenUnlinkedTempFile();

// A file in memory where the system has them (memfd), else as
// OpenUnlinkedTempFile; -1 with errno set when none can be made.
int OpenMemoryFile();

// A new descriptor for what fd refers to, sharing its offset, not
// inherited by child processes; -1 with errno set.
int DuplicateDescriptor(int fd);

// Records the mode new files get: 0666 less the umask.  Call once before
// threads start.
void NoteUmask();

// mkostemp: *pattern ends in XXXXXX, replaced by the name made; the file is
// new, open for writing, with the mode NoteUmask recorded.  -1 with errno
// set on failure, and then no file is left.
int CreateUniqueFile(std::string* pattern);

// Flushes fd's data to the disk; 0, or errno's value.  A descriptor that
// cannot be synchronised (EINVAL: a pipe, a device) counts as done.
int SyncToDisk(int fd);

// Starts writing fd's data to the disk and returns without waiting, so
// that a later SyncFileSystem finds less to write; a hint: nothing is
// promised, and nothing fails.  Windows has no such call.
void StartWriteBack(int fd);

// Flushes to the disk everything written to the file system that holds
// path (a folder), as syncfs does; 0, or errno's value.  ENOTSUP where the
// system has no such call (FileSystemSyncAvailable() false): files must
// then be synchronised one by one.
int SyncFileSystem(const std::filesystem::path& path);
bool FileSystemSyncAvailable();

// A folder held open to synchronise its file system through: the
// SyncFileSystem of such a folder reports every failure to write back a
// file of that file system since the folder was opened, one that another
// process's syncfs met first included (a folder opened afterwards would
// miss that one).  -1 with errno set: ENOTSUP where
// FileSystemSyncAvailable() is false.  Closed with close.
int OpenFolder(const std::filesystem::path& path);
int SyncFileSystem(int folder);  // 0, or errno's value

// Gives the file `from` the name `to`, replacing a file of that name in one
// step; 0, or errno's value.
int RenameReplacing(const std::string& from, const std::string& to);

// Gives the file `from` the name `to` only if nothing has that name (not
// even a dangling symbolic link), in one step: EEXIST when something has.
// 0, or errno's value.
int RenameNoReplace(const std::string& from, const std::string& to);

// A new file without a name in the folder dir (O_TMPFILE), open for
// writing, with the mode 0666 less the umask; it is named by LinkUnnamedFile
// and vanishes if never named.  -1 with errno set: EOPNOTSUPP, EISDIR or
// EINVAL where the system or dir's file system makes no such files.
int CreateUnnamedFile(const std::string& dir);

// Gives the file of CreateUnnamedFile its name path, failing with EEXIST
// when something has that name; 0, or errno's value.
int LinkUnnamedFile(int fd, const std::string& path);

// What tells a file apart from every other while it exists, whatever names
// it has: the device and inode (Windows: the volume and file index).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Of the file open at fd; false with errno set.
bool IdentityOf(int fd, FileIdentity* identity);
// Of the file path names, through symbolic links; false with errno set
// (ENOENT for nothing there or a dangling link).
bool IdentityOf(const std::string& path, FileIdentity* identity);

// Whether something has the name path, a dangling symbolic link included
// (false also when that cannot be told: the caller's next call says why).
bool NameTaken(const std::string& path);

// Looks path up as a check of it would, deciding nothing, so that the
// system keeps the answer (Linux's cache of names, absent ones too) for the
// checks and the naming of a file there that follow.  Windows keeps no such
// answers: nothing is done.
void LookUpName(const std::string& path);

// This process's id, and whether the process pid has ended (a process of
// another user is running, not ended).
long ProcessId();
bool ProcessEnded(long pid);

// The name of this computer; "" when it cannot be told.
std::string HostName();

// Whether path names something other than a file or a folder, to be
// written in place: a device (/dev/null, NUL) or a FIFO.
bool IsDeviceOrFifo(const std::filesystem::path& path);

// Whether name matches the shell wildcard pattern (fnmatch with no flags).
bool MatchesWildcard(const std::string& pattern, const std::string& name);
// Empty when MatchesWildcard takes pattern as the shell would, else why not.
std::string WildcardProblem(const std::string& pattern);

// The processors this process may run on.
size_t UsableCores();

}  // namespace dcafft::host
