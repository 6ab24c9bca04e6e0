/*
 * Serves the module's file callbacks from a POSIX descriptor and opens the descriptors they work
 * on. OpenSource resolves a path or standard input and passes it to OpenDescriptor, which keeps a
 * seekable descriptor or replaces it with the temporary copy that Spool makes. Read and Seek64
 * then move the descriptor and keep `at` in step with it, while the first errno stays in `error`
 * for ReadFailure. Read hands on fresh bytes as they arrive, and FinishFreshBytes delivers the
 * rest after the module is done.
 */
#include "host/file_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/os_calls.h"

namespace dcafft::host {
namespace {

// Relies on base being the first member: the HostFile the module holds has the address of its
// FileSource.
FileSource* Of(HostFile* file) { return reinterpret_cast<FileSource*>(file); }

// Keeps the first error, since later ones may only follow from it.
void Fail(FileSource* s, int error) {
  if (s->error == 0) s->error = error;
}

// The end of the data is a success with a short or zero count; a failure returns -1 and delivers
// nothing, even when part of the buffer was filled.
int32_t Read(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered) {
  FileSource* s = Of(file);
  *delivered = 0;
  // Relaxed order is enough: no other data depends on the flag, and seeing it late costs one more
  // read.
  if (s->stop != nullptr && s->stop->load(std::memory_order_relaxed)) return 0;
  // After a failure the real offset is asked for again: descriptor offset 1500 with origin 500
  // gives 1000.
  if (s->at == FileSource::kUnknown) {
    const off_t here = lseek(s->fd, 0, SEEK_CUR);
    if (here < 0) {
      Fail(s, errno);
      return -1;
    }
    s->at = static_cast<uint64_t>(here) - s->origin;
  }
  const uint64_t start = s->at;
  // A short read is legal at any time; only the end of the file may end a
  // delivery early.
  auto* out = static_cast<unsigned char*>(buffer);
  while (*delivered < wanted) {
    const ssize_t n = read(s->fd, out + *delivered, wanted - *delivered);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(s, errno);
      s->at = FileSource::kUnknown;  // the descriptor's offset is now anyone's guess
      *delivered = 0;
      return -1;
    }
    if (n == 0) {
      // With sizeAtOpen 100, a read from 60 that ends after 20 bytes stops at 80 and marks the
      // file as shrunk. An unknown size, -1, is not judged.
      if (s->sizeAtOpen >= 0 && start + *delivered < static_cast<uint64_t>(s->sizeAtOpen)) s->shrank = true;
      break;
    }
    *delivered += static_cast<uint32_t>(n);
  }
  s->at = start + *delivered;
  if (s->onFreshBytes && *delivered > 0) {
    const uint64_t from = start;
    const uint64_t to = s->at;
    // A read counts as fresh only when it reaches the edge and runs past it. With freshUpTo 100, a
    // read of 80 to 150 passes on 100 to 150; one of 120 to 200 would leave a gap and one of 0 to
    // 90 is a reread, so neither passes anything.
    if (from <= s->freshUpTo && s->freshUpTo < to) {
      s->onFreshBytes(std::string_view(reinterpret_cast<const char*>(out) + (s->freshUpTo - from),
                                       static_cast<size_t>(to - s->freshUpTo)));
      s->freshUpTo = to;
    }
  }
  if (s->onRead && *delivered > 0) s->onRead(s->at);
  return 0;
}

int32_t Seek64(HostFile* file, uint16_t origin, uint64_t offset) {
  FileSource* s = Of(file);
  // Another origin is refused without recording an error, so it does not make the document
  // unreadable.
  if (origin != VW_SEEK_FROM_START) return -1;
  if (lseek(s->fd, static_cast<off_t>(s->origin + offset), SEEK_SET) < 0) {
    Fail(s, errno);
    s->at = FileSource::kUnknown;
    return -1;
  }
  s->at = offset;
  return 0;
}

int32_t Seek(HostFile* file, uint16_t origin, uint32_t offset) { return Seek64(file, origin, offset); }

int32_t Tell64(HostFile* file, uint64_t* offset) {
  // Tracked rather than asked of the descriptor: one system call fewer per
  // refill.  After a failure the module is told a position it cannot be
  // at, so that its next refill seeks.
  *offset = Of(file)->at;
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

Failure CannotOpen(int error) { return CannotRead(error, Failure::kOpen); }

Failure CannotSpool(int error) {
  return Failed(Failure::kOpen, "cannot spool to " + TempDirectory() + ": " + std::strerror(error), error);
}

// Copies fd to a new unlinked temporary file, *spool; kUnreadable when fd
// fails, kSpool when the temporary file does.
OpenError Spool(int fd, int* spool, Failure* failure, int64_t* size) {
  *spool = OpenUnlinkedTempFile();
  if (*spool < 0) {
    *failure = CannotSpool(errno);
    return OpenError::kSpool;
  }
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *failure = CannotOpen(errno);
      close(*spool);
      return OpenError::kUnreadable;
    }
    if (n == 0) break;
    // write may take less than it was given: of 65536 bytes, a write of 40000 leaves 25536 for the
    // next turn.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(*spool, chunk.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *failure = CannotSpool(errno);
        close(*spool);
        return OpenError::kSpool;
      }
      done += w;
    }
    *size += n;
  }
  // The copy is left at its end by the writes, while the reader expects to start at 0.
  if (lseek(*spool, 0, SEEK_SET) != 0) {
    *failure = CannotSpool(errno);
    close(*spool);
    return OpenError::kSpool;
  }
  return OpenError::kNone;
}

}  // namespace

FileSource::FileSource() : base{nullptr, Read, nullptr, Seek, Tell, Query, nullptr, Seek64, Tell64} {}

FileSource::~FileSource() {
  if (fd >= 0 && ownsFd) close(fd);
}

Failure FileSource::ReadFailure() const {
  if (error != 0) return CannotRead(error);
  if (shrank) return Failed(Failure::kRead, "cannot read: the file shrank while it was read");
  return {};
}

bool FileSource::FinishFreshBytes() {
  // A stopped conversion counts as success here, with its digest left unfinished.
  if (!onFreshBytes || (stop != nullptr && stop->load(std::memory_order_relaxed))) return true;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    // freshUpTo counts from the start of the data, so origin is added to get the place in the
    // file.
    const int64_t n = ReadAt(fd, chunk.data(), chunk.size(), origin + freshUpTo);
    if (n < 0) {
      Fail(this, errno);
      return false;
    }
    if (n == 0) return true;
    onFreshBytes(std::string_view(chunk.data(), static_cast<size_t>(n)));
    freshUpTo += static_cast<uint64_t>(n);
  }
}

OpenError OpenSource(const std::string& path, FileSource* source, Failure* failure) {
  int fd = STDIN_FILENO;
  source->ownsFd = false;
  if (path != "-") {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      const int error = errno;
      // ENOTDIR is missing too: in a.txt/b, with a.txt a plain file, there is nothing to find.
      const bool missing = error == ENOENT || error == ENOTDIR;
      *failure = missing ? Failed(Failure::kOpen, "no such file", error) : CannotOpen(error);
      return missing ? OpenError::kMissing : OpenError::kUnreadable;
    }
    if (S_ISDIR(info.st_mode)) {
      *failure = Failed(Failure::kOpen, "is a directory", EISDIR);
      return OpenError::kDirectory;
    }
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_BINARY);
    if (fd < 0) {
      *failure = CannotOpen(errno);
      return OpenError::kUnreadable;
    }
    source->ownsFd = true;
  }
  return OpenDescriptor(fd, source->ownsFd, source, failure);
}

OpenError OpenDescriptor(int fd, bool owns, FileSource* source, Failure* failure) {
  // Stored before the first check, so an owned descriptor is closed by the destructor even when
  // opening fails.
  source->fd = fd;
  source->ownsFd = owns;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *failure = CannotOpen(errno);
    return OpenError::kUnreadable;
  }
  if (S_ISDIR(info.st_mode)) {
    *failure = Failed(Failure::kOpen, "is a directory", EISDIR);
    return OpenError::kDirectory;
  }
  // Other kinds get -1 without being asked, because lseek can succeed on a terminal or character
  // device that does not really seek.
  const off_t at = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) ? lseek(fd, 0, SEEK_CUR) : -1;
  if (at < 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    *failure = CannotOpen(errno);
    return OpenError::kUnreadable;
  }
  if (at >= 0) {  // read through
    source->origin = static_cast<uint64_t>(at);
    // The size counts what is left: a 1000-byte file taken from offset 200 has 800. A block device
    // keeps -1, as st_size does not tell its size.
    if (S_ISREG(info.st_mode)) source->sizeAtOpen = info.st_size - at;
    return OpenError::kNone;
  }
  int64_t size = 0;
  int spool = -1;
  if (const OpenError spooled = Spool(fd, &spool, failure, &size); spooled != OpenError::kNone) return spooled;
  // The input has been read to its end. The source owns the copy even when it did not own the
  // input.
  if (source->ownsFd) close(fd);
  source->fd = spool;
  source->ownsFd = true;
  source->origin = 0;
  source->sizeAtOpen = size;
  return OpenError::kNone;
}

}  // namespace dcafft::host
