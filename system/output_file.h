// Where converted documents go: a descriptor (standard output), a file that
// appears only once complete, or a spill buffer that keeps a document
// converted out of turn until standard output can take it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "system/failure.h"
#include "system/os_calls.h"
#include "system/sink.h"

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

// A file that appears under its name only once complete, made in the
// target's folder: a file without a name (O_TMPFILE) where the system has
// them, linked in by Commit; else a named temporary file
// DIR/.dcafft-HHHHHHHH-PID-XXXXXX (H: a hash of the host's name), short so
// that a target's name of any allowed length fits, renamed by Commit.  What
// is never committed is removed, also when a signal ends the process; named
// temporaries of processes that died otherwise are swept from a folder the
// first time this process makes one there.  The file gets the mode 0666
// less the umask, as any tool gives a new file.
class AtomicOutputFile final : public Sink {
 public:
  // kEachFile: Commit puts the data on the disk before the file takes its
  // name.  kLater: Commit at most starts the data on its way (when other
  // files are being written beside it), and the caller synchronises the
  // file system once (SyncFileSystem) after many commits;
  // a present output is still complete for every other process, and on
  // the disk once that call succeeded.
  enum class Durability { kEachFile, kLater };
  // kNever: something at the target's name (any kind, a dangling symbolic
  // link too) is refused with EEXIST, in the same step that names the file.
  // kExisting: a file there is replaced in one step.
  enum class Replace { kNever, kExisting };
  struct Options {
    Durability durability = Durability::kEachFile;
    Replace replace = Replace::kNever;
    // Never replaced, through whatever name: the document being converted.
    std::optional<FileIdentity> keep;
  };
  // Null with *failure set when the file cannot be made (kWrite), the
  // target is refused already (kExists: "exists" with EEXIST, or "is the
  // document being converted" with errno 0, the refusal being ours), or the
  // outputs are abandoned (kAbandoned, at once: OutputsAbandoned).
  static std::unique_ptr<AtomicOutputFile> Create(const std::filesystem::path& target, Failure* failure,
                                                  const Options& options);
  ~AtomicOutputFile() override;
  bool Write(std::string_view bytes) override { return sink_.Write(bytes); }
  uint64_t written() const { return sink_.written(); }
  // Makes the file complete under its name.  False with *failure set as
  // Create's: a failed write's errno, else that of the flush or the
  // naming, the target refused, or the outputs abandoned meanwhile (the
  // file is then gone).
  bool Commit(Failure* failure);

 private:
  AtomicOutputFile(std::filesystem::path target, std::string temp, int fd, const Options& options);
  void Abandon();
  bool NameUnnamed(int* error);
  int Name();  // Commit's work: 0, or errno's value
  // The failure of errno error for the target; EEXIST a refusal.
  Failure FailureOf(int error) const;
  std::filesystem::path target_;
  std::string temp_;  // the named temporary; empty while the file has no name
  int fd_;
  Options options_;
  DescriptorSink sink_;
};

// Gives the complete output file `from` the name `to` as Commit names one:
// refused when something is there unless options.replace says to replace
// it, never over options.keep, and not once the outputs are abandoned.
// False with *failure set, of `to`.
bool RenameOutput(const std::string& from, const std::filesystem::path& to, const AtomicOutputFile::Options& options,
                  Failure* failure);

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
