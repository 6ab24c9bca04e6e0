#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/file_source.h"
#include "host/signals.h"

namespace dcafft::host {
namespace {

mode_t newFileMode = 0644;

bool WriteAll(int fd, const char* data, size_t size, int* error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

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
      newFileMode = 0666 & ~static_cast<mode_t>(mask);
      return;
    }
  }
  const mode_t mask = umask(0);
  umask(mask);
  newFileMode = 0666 & ~mask;
}

bool DescriptorSink::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size(), &error_)) return false;
  written_ += bytes.size();
  return true;
}

AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), sink_(fd) {}

std::unique_ptr<AtomicOutputFile> AtomicOutputFile::Create(const std::filesystem::path& target,
                                                           int* error) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::lock_guard<std::mutex> guard(TempFileLock());
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  RegisterTempFile(pattern);
  if (fchmod(fd, newFileMode) != 0) {
    *error = errno;
    close(fd);
    unlink(pattern.c_str());
    ForgetTempFile(pattern);
    return nullptr;
  }
  return std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(target, pattern, fd));
}

AtomicOutputFile::~AtomicOutputFile() { Abandon(); }

void AtomicOutputFile::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> guard(TempFileLock());
  unlink(temp_.c_str());
  ForgetTempFile(temp_);
}

bool AtomicOutputFile::Commit(int* error) {
  if (sink_.error() != 0) {
    *error = sink_.error();
    Abandon();
    return false;
  }
  // On disk before it takes its name, so a present output is complete.
  if (fsync(fd_) != 0 && errno != EINVAL) {
    *error = errno;
    Abandon();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = errno;
    std::lock_guard<std::mutex> guard(TempFileLock());
    unlink(temp_.c_str());
    ForgetTempFile(temp_);
    return false;
  }
  std::lock_guard<std::mutex> guard(TempFileLock());
  const bool renamed = std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!renamed) {
    *error = errno;
    unlink(temp_.c_str());
  }
  ForgetTempFile(temp_);
  return renamed;
}

SpillSink::~SpillSink() {
  if (spill_ >= 0) close(spill_);
}

bool SpillSink::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  size_ += bytes.size();
  if (spill_ < 0 && memory_.size() + bytes.size() <= kInMemory) {
    memory_.append(bytes);
    return true;
  }
  if (spill_ < 0 && (spill_ = OpenUnlinkedTempFile()) < 0) {
    error_ = errno;
    return false;
  }
  return WriteAll(spill_, bytes.data(), bytes.size(), &error_);
}

bool SpillSink::CopyTo(DescriptorSink& out) {
  if (!out.Write(memory_)) return false;
  if (spill_ < 0) return true;
  std::vector<char> chunk(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t n = pread(spill_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error_ = errno;
      return n == 0;
    }
    if (!out.Write(std::string_view(chunk.data(), static_cast<size_t>(n)))) return false;
    at += n;
  }
}

}  // namespace dcafft::host
