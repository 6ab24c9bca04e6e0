// Where converted documents go: a descriptor (standard output), a file that
// appears only once complete, or a spill buffer that keeps a document
// converted out of turn until standard output can take it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/sink.h"

namespace dcafft::host {

// Writes to a descriptor; after the first failure writes nothing more and
// keeps the failure's errno.
class DescriptorSink final : public Sink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override;
  int error() const { return error_; }
  uint64_t written() const { return written_; }

 private:
  int fd_;
  int error_ = 0;
  uint64_t written_ = 0;
};

// DIR/.NAME.XXXXXX, renamed to its name by Commit; removed if never
// committed, also when a signal ends the process.  The file gets the mode
// 0666 less the umask, as any tool gives a new file.
class AtomicOutputFile final : public Sink {
 public:
  // kEachFile: Commit puts the data on the disk before the rename.
  // kLater: the caller synchronises the file system once (SyncFileSystem)
  // after many commits; a present output is still complete for every other
  // process, and on the disk once that call succeeded.
  enum class Durability { kEachFile, kLater };
  // Null with errno's value in *error when the temporary file cannot be made.
  static std::unique_ptr<AtomicOutputFile> Create(const std::filesystem::path& target, int* error,
                                                  Durability durability = Durability::kEachFile);
  ~AtomicOutputFile() override;
  bool Write(std::string_view bytes) override { return sink_.Write(bytes); }
  uint64_t written() const { return sink_.written(); }
  // Makes the file complete under its name.  False with errno's value in
  // *error (a failed write's own, else that of the flush or the rename).
  bool Commit(int* error);

 private:
  AtomicOutputFile(std::filesystem::path target, std::string temp, int fd, Durability durability);
  void Abandon();
  std::filesystem::path target_;
  std::string temp_;
  int fd_;
  Durability durability_;
  DescriptorSink sink_;
};

// Holds up to 256 KiB in memory and the rest in an unlinked temporary
// file, so that documents converted side by side for standard output cost
// bounded memory.
class SpillSink final : public Sink {
 public:
  SpillSink() = default;
  ~SpillSink() override;
  SpillSink(const SpillSink&) = delete;
  SpillSink& operator=(const SpillSink&) = delete;
  bool Write(std::string_view bytes) override;
  int error() const { return error_; }  // of the spill file
  uint64_t size() const { return size_; }
  // Copies everything held to out; false when out failed.
  bool CopyTo(DescriptorSink& out);

 private:
  static constexpr size_t kInMemory = 256 << 10;
  std::string memory_;
  int spill_ = -1;
  int error_ = 0;
  uint64_t size_ = 0;
};

}  // namespace dcafft::host
