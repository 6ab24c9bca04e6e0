#include "command/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dcafft::command {

#if defined(_WIN32)
// Windows gives a file's identity only through an open handle: the
// volume's serial number and the file's index on it.
FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity id;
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
    id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100 ns intervals since 1601.
    const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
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

std::string Rfc3339(int64_t seconds, long nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanoseconds);
  return text;
}

std::string Rfc3339Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Rfc3339(ns / 1000000000, static_cast<long>(ns % 1000000000));
}

}  // namespace dcafft::command
