// The POSIX calls of os_calls.h through Windows' own.  Files the command
// makes are opened with FILE_SHARE_DELETE, so that a temporary file can be
// removed (by Ctrl+C's handler) while it is open, as on POSIX.
#include <windows.h>
#include <io.h>
#include <shlwapi.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "system/os_calls.h"

namespace dcafft::host {
namespace {

// Callers branch on errno, so Windows' codes are folded into it; one not listed becomes EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    // CreateFileW's CREATE_NEW reports a taken name with the first code, MoveFileExW with the
    // second. Both must become EEXIST: the retry loops below and RefusalOf look for it.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// A descriptor over a new file: name must not exist.  -1 with errno set.
int CreateNew(const std::string& name, DWORD attributes) {
  const HANDLE file = CreateFileW(std::filesystem::path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  // On success the descriptor owns the handle, and closing the descriptor closes both. On failure
  // the handle is still ours to close.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
  }
  return fd;
}

// Mixes the process id, the clock and a counter into a name likely to be free. It need not be
// unique: CreateNew fails on a taken name and its callers try another.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  // The counter sets apart calls made within one clock tick, whose other two parts are equal.
  const unsigned long long n = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                               (GetTickCount64() << 12) ^ counter++;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Base 62, lowest digit first, cut off at six: 62 gives "010000". Letters and digits alone are
  // what OwnerOf accepts in a temporary's name.
  for (unsigned long long v = n; out.size() < 6; v /= 62) out += kDigits[v % 62];
  return out;
}

}  // namespace

int64_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // ReadFile at an offset moves the file pointer too: put it back.
  LARGE_INTEGER here{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &here, FILE_CURRENT)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  OVERLAPPED at{};
  // The offset goes in as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // ReadFile counts in 32 bits, so one call reads at most 1 GiB; a larger request gets a short
  // count, and the caller goes on from there.
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  const bool read = ReadFile(file, buffer, wanted, &got, &at) != 0;
  // Taken before the pointer is put back, since that call can overwrite the last error.
  const DWORD error = read ? 0 : GetLastError();
  SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
  // With an offset given, a read at or past the end fails with ERROR_HANDLE_EOF; got is 0 then,
  // which is pread's answer.
  if (read || error == ERROR_HANDLE_EOF) return got;
  errno = ErrnoOf(error);
  return -1;
}

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  wchar_t path[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, path);
  // A length beyond the buffer is the size GetTempPathW would have needed, and path then holds no
  // usable name; the current folder serves instead.
  if (length == 0 || length > MAX_PATH + 1) return ".";
  std::filesystem::path temp(std::wstring(path, length));
  return temp.parent_path().string();  // without the trailing separator
}

int OpenMemoryFile() { return OpenUnlinkedTempFile(); }

int DuplicateDescriptor(int fd) { return _dup(fd); }

int OpenUnlinkedTempFile() {
  const std::string dir = TempDirectory();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // FILE_FLAG_DELETE_ON_CLOSE stands in for unlinking at once: the name stays visible until the
    // last handle closes, even when the process is killed.
    const int fd = CreateNew(dir + "\\.dcafft-spool." + UniqueSuffix(),
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    // Only a taken name is worth another try. After 100 of them errno is still EEXIST from the
    // last.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void NoteUmask() {}  // no mode bits: a new file takes its directory's permissions

int CreateUniqueFile(std::string* pattern) {
  // Drops the XXXXXX; a pattern shorter than six characters would make the subtraction wrap.
  const std::string stem = pattern->substr(0, pattern->size() - 6);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + UniqueSuffix();
    const int fd = CreateNew(name, FILE_ATTRIBUTE_NORMAL);
    // The caller's pattern changes only once the file exists, as Create registers that name for
    // removal.
    if (fd >= 0) *pattern = name;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void StartWriteBack(int) {}

int SyncToDisk(int fd) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (FlushFileBuffers(file)) return 0;
  const DWORD error = GetLastError();
  // A console handle gives ERROR_INVALID_HANDLE. Nothing can be flushed there, so it counts as
  // done, as EINVAL does on POSIX.
  return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION ? 0 : ErrnoOf(error);
}

// Flushing a volume takes an administrator: each file is flushed instead.
int SyncFileSystem(const std::filesystem::path&) { return ENOTSUP; }
// Tells callers to synchronise file by file, since both forms of SyncFileSystem answer ENOTSUP.
bool FileSystemSyncAvailable() { return false; }

int OpenFolder(const std::filesystem::path&) {
  errno = ENOTSUP;
  return -1;
}

int SyncFileSystem(int) { return ENOTSUP; }

int RenameReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, as EXDEV, rather than turning
  // into a copy that others could see half done.
  if (MoveFileExW(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return ErrnoOf(GetLastError());
}

// Without MOVEFILE_REPLACE_EXISTING, MoveFileEx never replaces: it fails
// when the name is taken.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (MoveFileExW(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return 0;
  return ErrnoOf(GetLastError());
}

// No files without names: outputs go the named way.
int CreateUnnamedFile(const std::string&) {
  // With this errno AtomicOutputFile::Create goes on to CreateUniqueFile.
  errno = EOPNOTSUPP;
  return -1;
}
int LinkUnnamedFile(int, const std::string&) { return EOPNOTSUPP; }

namespace {

// Joins the index's halves: high 1 and low 2 give 0x100000002. Hard links to one file share volume
// and index, so they compare equal.
bool IdentityOfHandle(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  *identity = {info.dwVolumeSerialNumber,
               (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace

bool IdentityOf(int fd, FileIdentity* identity) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return IdentityOfHandle(file, identity);
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Links are followed, so a
// dangling one fails here though NameTaken sees it.
bool IdentityOf(const std::string& path, FileIdentity* identity) {
  // No access asked: opens what any reader may look at, folders too.
  const HANDLE file = CreateFileW(std::filesystem::path(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  const bool known = IdentityOfHandle(file, identity);
  CloseHandle(file);
  return known;
}

// GetFileAttributes does not follow a symbolic link: a dangling one counts.
bool NameTaken(const std::string& path) {
  return GetFileAttributesW(std::filesystem::path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void LookUpName(const std::string&) {}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool ProcessEnded(long pid) {
  if (pid <= 0) return false;
  // This limited right is enough to read the exit code.
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Any other refusal, such as access denied, means that the process exists, and so it is not
  // taken as ended.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so the exit code has
  // to be asked as well.
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // Goes in as the buffer's size and comes back as the name's length without the terminator.
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

bool IsDeviceOrFifo(const std::filesystem::path& path) {
  // Devices (NUL, CON, COM1, \\.\...) and pipes are not disk files; opening
  // one to ask is harmless, as nothing is written.
  std::error_code kind;
  // Settles ordinary files and folders without opening them.
  if (std::filesystem::is_regular_file(path, kind) || std::filesystem::is_directory(path, kind)) return false;
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  // Nothing there, or nothing that can be opened: not a device.
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Windows' own wildcards: '*' and '?', without case, no [sets].
bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  // A mismatch is S_FALSE, which SUCCEEDED would accept, hence the comparison with S_OK itself.
  return PathMatchSpecExW(std::filesystem::path(name).c_str(), std::filesystem::path(pattern).c_str(),
                          PMSF_NORMAL) == S_OK;
}

std::string WildcardProblem(const std::string& pattern) {
  // PathMatchSpecExW takes '[' literally: "a[12].txt" would match only a file of that very name,
  // not a1.txt, so the pattern is turned down with a reason.
  return pattern.find('[') == std::string::npos ? "" : "a [set] does not work in Windows' wildcards";
}

size_t UsableCores() {
  DWORD_PTR process = 0, system = 0;
  // One bit for each processor: a mask of 0b1011 gives 3. The mask is 0 when the process has
  // threads in several processor groups, and the count below is used.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<size_t>(std::popcount(static_cast<unsigned long long>(process)));
  // hardware_concurrency may return 0 when it cannot tell; at least one core is reported.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace dcafft::host
