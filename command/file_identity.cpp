/*
 * Looks up a file's identity, size and modification time, through a handle on Windows and stat
 * elsewhere; a failed look leaves known false, and such an identity equals no other.
 */
#include "command/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dcafft::command {

#if defined(_WIN32)
// Windows gives a file's identity only through an open handle: the
// volume's serial number and the file's index on it.
FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity id;
  // Asks for attributes only and shares everything, so files others have open can still be looked
  // at. CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return id;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    id.known = true;
    id.device = info.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
    id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100 ns intervals since 1601.
    const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
    // Moves the epoch from 1601 to 1970: 116444736015000000 ticks give 1 second here and 500000000
    // nanoseconds below.
    id.mtimeSeconds = static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
    id.mtimeNanoseconds = static_cast<long>(ticks % 10000000) * 100;
    id.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  CloseHandle(file);
  return id;
}
#else
FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity id;
  struct stat info;
  // stat rather than lstat, so a link yields its target's identity; errno stays as stat set it.
  if (stat(path.c_str(), &info) != 0) return id;
  id.known = true;
  id.device = static_cast<uint64_t>(info.st_dev);
  id.inode = static_cast<uint64_t>(info.st_ino);
  id.size = static_cast<uint64_t>(info.st_size);
  id.mtimeSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  id.mtimeNanoseconds = static_cast<long>(info.st_mtim.tv_nsec);
  id.folder = S_ISDIR(info.st_mode);
  return id;
}
#endif

}  // namespace dcafft::command
