#include "host/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if !defined(O_CLOEXEC)  // Windows
#define O_CLOEXEC 0
#endif
#if !defined(O_BINARY)  // POSIX: every file is binary
#define O_BINARY 0
#endif

namespace dcafft::host {
namespace {

FileSource* Of(HostFile* file) { return reinterpret_cast<FileSource*>(file); }

int32_t Read(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered) {
  FileSource* s = Of(file);
  *delivered = 0;
  if (s->fd < 0) {
    const uint64_t available = s->offset < s->memory.size() ? s->memory.size() - s->offset : 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(wanted, available));
    if (n > 0) std::memcpy(buffer, s->memory.data() + s->offset, n);
    s->offset += n;
    *delivered = n;
    return 0;
  }
  // A short read is legal at any time; only the end of the file may end a
  // delivery early.
  auto* out = static_cast<unsigned char*>(buffer);
  while (*delivered < wanted) {
    const ssize_t n = read(s->fd, out + *delivered, wanted - *delivered);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    *delivered += static_cast<uint32_t>(n);
  }
  return 0;
}

int32_t Seek64(HostFile* file, uint16_t origin, uint64_t offset) {
  FileSource* s = Of(file);
  if (origin != VW_SEEK_FROM_START) return -1;
  if (s->fd < 0) {
    s->offset = offset;
    return 0;
  }
  return lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int32_t Seek(HostFile* file, uint16_t origin, uint32_t offset) { return Seek64(file, origin, offset); }

int32_t Tell64(HostFile* file, uint64_t* offset) {
  FileSource* s = Of(file);
  if (s->fd < 0) {
    *offset = s->offset;
    return 0;
  }
  const off_t at = lseek(s->fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  *offset = static_cast<uint64_t>(at);
  return 0;
}

int32_t Tell(HostFile* file, uint32_t* offset) {
  uint64_t at = 0;
  const int32_t result = Tell64(file, &at);
  *offset = static_cast<uint32_t>(at);
  return result;
}

int32_t Query(HostFile*, uint32_t what, uint32_t) {
  return what == VW_QUERY_POSITIONING ? 0 : -1;  // 0: we position in 64 bits
}

}  // namespace

FileSource::FileSource() : base{nullptr, Read, nullptr, Seek, Tell, Query, nullptr, Seek64, Tell64} {}

FileSource::~FileSource() {
  if (fd >= 0) close(fd);
}

OpenError OpenSource(const std::string& path, FileSource* source, std::string* reason) {
  if (path == "-") {
    // The module seeks, and a pipe cannot: hold standard input in memory.
    unsigned char chunk[1 << 16];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *reason = std::string("cannot read: ") + std::strerror(errno);
        return OpenError::kUnreadable;
      }
      if (n == 0) return OpenError::kNone;
      source->memory.insert(source->memory.end(), chunk, chunk + n);
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *reason = "no such file";
      return OpenError::kMissing;
    }
    *reason = std::string("cannot read: ") + std::strerror(errno);
    return OpenError::kUnreadable;
  }
  if (S_ISDIR(info.st_mode)) {
    *reason = "is a directory";
    return OpenError::kDirectory;
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = "not a regular file";
    return OpenError::kNotRegular;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_BINARY);
  if (fd < 0) {
    *reason = std::string("cannot read: ") + std::strerror(errno);
    return OpenError::kUnreadable;
  }
  source->fd = fd;
  return OpenError::kNone;
}

}  // namespace dcafft::host
