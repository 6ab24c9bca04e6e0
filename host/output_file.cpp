/*
 * Implements the sinks that take converted output. DescriptorSink does the plain writing and
 * remembers the first error; AtomicOutputFile writes through one into a temporary file that Commit
 * renames to the target, and SpillSink holds bytes until CopyTo passes them to a DescriptorSink.
 * Temporary files are created, renamed and removed under TempFileLock, together with their
 * registry entry, so whoever holds that lock sees the two agree.
 */
#include "host/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/os_calls.h"
#include "host/temp_file_registry.h"

namespace dcafft::host {
namespace {

bool WriteAll(int fd, const char* data, size_t size, int* error) {
  // write may take only part of the data, so the loop goes on from where it stopped.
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

bool DescriptorSink::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size(), &error_)) return false;
  written_ += bytes.size();
  return true;
}

AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string temp, int fd,
                                   Durability durability)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), durability_(durability), sink_(fd) {}

std::unique_ptr<AtomicOutputFile> AtomicOutputFile::Create(const std::filesystem::path& target,
                                                           int* error, Durability durability) {
  // Made in the target's own folder, so the rename stays within one file system: out/a.txt is
  // written as out/.a.txt.XXXXXX.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::lock_guard<std::mutex> guard(TempFileLock());
  const int fd = CreateUniqueFile(&pattern);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  RegisterTempFile(pattern);
  return std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(target, pattern, fd, durability));
}

AtomicOutputFile::~AtomicOutputFile() { Abandon(); }

void AtomicOutputFile::Abandon() {
  // A negative fd_ marks a file already committed or abandoned, which makes the destructor's call
  // harmless after Commit.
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
  if (durability_ == Durability::kEachFile && (*error = SyncToDisk(fd_)) != 0) {
    Abandon();
    return false;
  }
  const int fd = fd_;
  // Cleared before close, so that the destructor does not close the same number again, which may
  // by then belong to another file.
  fd_ = -1;
  if (close(fd) != 0) {
    *error = errno;
    std::lock_guard<std::mutex> guard(TempFileLock());
    unlink(temp_.c_str());
    ForgetTempFile(temp_);
    return false;
  }
  std::lock_guard<std::mutex> guard(TempFileLock());
  *error = RenameReplacing(temp_, target_.string());
  const bool renamed = *error == 0;
  if (!renamed) unlink(temp_.c_str());
  ForgetTempFile(temp_);
  return renamed;
}

SpillSink::~SpillSink() {
  if (spill_ >= 0) close(spill_);
}

bool SpillSink::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  size_ += bytes.size();
  // Once the spill file is open every later write goes there, even one that would fit in memory,
  // so memory_ stays the start of the document. With 200000 bytes held, a write of 100000 would
  // pass 262144 and goes to the file whole.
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
  for (uint64_t at = 0;;) {
    // Reads by offset from 0, since the descriptor's own position is at the end after the writes.
    const int64_t n = ReadAt(spill_, chunk.data(), chunk.size(), at);
    if (n <= 0) {
      if (n < 0) error_ = errno;
      return n == 0;
    }
    if (!out.Write(std::string_view(chunk.data(), static_cast<size_t>(n)))) return false;
    at += static_cast<uint64_t>(n);
  }
}

}  // namespace dcafft::host
