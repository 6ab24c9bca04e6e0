#include "system/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "system/os_calls.h"
#include "system/temp_file_registry.h"

namespace dcafft::host {
namespace {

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

bool DescriptorSink::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size(), &error_)) return false;
  written_ += bytes.size();
  return true;
}

namespace {

std::string Folder(const std::filesystem::path& target) {
  const std::string dir = target.parent_path().string();
  return dir.empty() ? "." : dir;
}

// ".dcafft-HHHHHHHH-PID-": the host's part keeps apart processes of other
// machines that write to a shared folder, whose ids mean nothing here.
const std::string& TempPrefix() {
  static const std::string prefix = [] {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : HostName()) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    char text[32];
    std::snprintf(text, sizeof text, ".dcafft-%08x-", static_cast<unsigned>(hash));
    return std::string(text);
  }();
  return prefix;
}

std::string TempStem(const std::string& dir) {
  return dir + "/" + TempPrefix() + std::to_string(ProcessId()) + "-";
}

bool IsSuffixCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The process id in the name of a named temporary of this host's, else 0.
long OwnerOf(const std::filesystem::path& file) {
  // Our names are ASCII: the native form is read as is (Windows' wide one
  // need not convert to the narrow code page).
  const std::filesystem::path leaf = file.filename();
  std::string name;
  for (const auto c : leaf.native()) {
    if (c < 0x20 || c > 0x7E) return 0;
    name += static_cast<char>(c);
  }
  const std::string& prefix = TempPrefix();
  if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const size_t dash = name.size() - 7;
  if (name[dash] != '-' || dash - prefix.size() > 9) return 0;
  long pid = 0;
  for (size_t i = prefix.size(); i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (size_t i = dash + 1; i < name.size(); ++i)
    if (!IsSuffixCharacter(name[i])) return 0;
  return pid;
}

// Removes the named temporaries left in dir by processes of this host that
// ended without cleaning up (killed, the machine stopped): once a folder.
void SweepStaleTemporaries(const std::string& dir) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!swept.insert(std::filesystem::path(dir).lexically_normal().string()).second) return;
  }
  std::error_code failed;
  for (std::filesystem::directory_iterator entry(dir, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    const long pid = OwnerOf(entry->path());
    std::error_code kind;
    if (pid == 0 || entry->is_symlink(kind) || !entry->is_regular_file(kind) || !ProcessEnded(pid)) continue;
    std::filesystem::remove(entry->path(), kind);
  }
}

// Six letters and digits for a name of TempStem's.
std::string RandomSuffix() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string suffix;
  for (uint64_t bits = random(); suffix.size() < 6; bits /= 62) suffix += kCharacters[bits % 62];
  return suffix;
}

bool IsKept(const std::filesystem::path& target, const std::optional<FileIdentity>& keep) {
  FileIdentity there;
  return keep && IdentityOf(target.string(), &there) && there == *keep;
}

// A refusal of target: the document itself is refused by our rule, not
// the system's, and so has no errno.
Failure RefusalOf(const std::filesystem::path& target, const std::optional<FileIdentity>& keep) {
  if (IsKept(target, keep)) return Failed(Failure::kExists, "is the document being converted", 0, target.string());
  return Failed(Failure::kExists, "exists", EEXIST, target.string());
}

// Output files of this process being written now.  Starting a file's
// write-back as it takes its name costs its thread more than the final
// syncfs spends on that file (24 us against 9 us for a 4 KiB file on the
// development machine), and saves that syncfs's time only when threads
// writing other files share the cost: from three files at once.
std::atomic<int> filesBeingWritten{0};
constexpr int kWriteBackBeside = 3;

}  // namespace


AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string temp, int fd,
                                   const Options& options)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), options_(options), sink_(fd) {
  ++filesBeingWritten;
}

// What Name() returns, in place of an errno, when the outputs were abandoned.
constexpr int kAbandonedError = -1;

Failure AtomicOutputFile::FailureOf(int error) const {
  if (error == kAbandonedError) return OutputAbandoned(target_.string());
  return error == EEXIST ? RefusalOf(target_, options_.keep) : CannotWrite(target_.string(), error);
}

std::unique_ptr<AtomicOutputFile> AtomicOutputFile::Create(const std::filesystem::path& target,
                                                           Failure* failure, const Options& options) {
  if (OutputsAbandoned()) {
    *failure = OutputAbandoned(target.string());
    return nullptr;
  }
  // Refused before any work; Commit asks again in the step that names it.
  if (IsKept(target, options.keep) ||
      (options.replace == Replace::kNever && NameTaken(target.string()))) {
    *failure = RefusalOf(target, options.keep);
    return nullptr;
  }
  const std::string dir = Folder(target);
  int fd = CreateUnnamedFile(dir);
  if (fd >= 0) {
    // Replacing goes through a named temporary, made at Commit.
    if (options.replace == Replace::kExisting) SweepStaleTemporaries(dir);
    return std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(target, "", fd, options));
  }
  SweepStaleTemporaries(dir);
  std::string pattern = TempStem(dir) + "XXXXXX";
  std::shared_lock<std::shared_mutex> naming(NamingLock());
  if (OutputsAbandoned()) {
    *failure = OutputAbandoned(target.string());
    return nullptr;
  }
  fd = CreateUniqueFile(&pattern);
  if (fd < 0) {
    *failure = CannotWrite(target.string(), errno);
    return nullptr;
  }
  RegisterTempFile(pattern);
  return std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(target, pattern, fd, options));
}

AtomicOutputFile::~AtomicOutputFile() {
  Abandon();
  --filesBeingWritten;
}

void AtomicOutputFile::Abandon() {
  if (fd_ < 0) return;
  close(fd_);  // a file without a name vanishes with it
  fd_ = -1;
  if (temp_.empty()) return;
  std::shared_lock<std::shared_mutex> naming(NamingLock());
  unlink(temp_.c_str());
  ForgetTempFile(temp_);
}

// Gives the file without a name its name, or (to replace) a named
// temporary's, and closes it; NamingLock() held.
bool AtomicOutputFile::NameUnnamed(int* error) {
  const std::string name = options_.replace == Replace::kNever ? target_.string() : std::string();
  std::string linked = name;
  if (name.empty()) {
    const std::string stem = TempStem(Folder(target_));
    for (int attempt = 0; attempt < 100; ++attempt) {
      linked = stem + RandomSuffix();
      if ((*error = LinkUnnamedFile(fd_, linked)) != EEXIST) break;
    }
  } else {
    *error = LinkUnnamedFile(fd_, linked);
  }
  const int fd = fd_;
  fd_ = -1;
  if (*error != 0) {
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    *error = errno;
    unlink(linked.c_str());  // ours: the link made it
    return false;
  }
  if (name.empty()) {
    temp_ = linked;
    RegisterTempFile(temp_);
  }
  return true;
}

bool AtomicOutputFile::Commit(Failure* failure) {
  const int error = Name();
  if (error != 0) *failure = FailureOf(error);
  return error == 0;
}

int AtomicOutputFile::Name() {
  if (sink_.error() != 0) {
    const int error = sink_.error();
    Abandon();
    return error;
  }
  // On disk before it takes its name, so a present output is complete;
  // or, with others being written, on its way there for the caller's
  // SyncFileSystem to wait on.
  int error = 0;
  if (options_.durability == Durability::kEachFile && (error = SyncToDisk(fd_)) != 0) {
    Abandon();
    return error;
  }
  if (options_.durability == Durability::kLater && filesBeingWritten >= kWriteBackBeside) StartWriteBack(fd_);
  std::shared_lock<std::shared_mutex> naming(NamingLock());
  if (OutputsAbandoned()) {  // as Abandon(), which would take the lock again
    close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
      unlink(temp_.c_str());
      ForgetTempFile(temp_);
    }
    return kAbandonedError;
  }
  if (temp_.empty()) {
    if (!NameUnnamed(&error)) return error;
    if (options_.replace == Replace::kNever) return 0;
  } else {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      error = errno;
      unlink(temp_.c_str());
      ForgetTempFile(temp_);
      return error;
    }
  }
  if (options_.replace == Replace::kNever)
    error = RenameNoReplace(temp_, target_.string());
  else
    error = IsKept(target_, options_.keep) ? EEXIST : RenameReplacing(temp_, target_.string());
  if (error != 0) unlink(temp_.c_str());
  ForgetTempFile(temp_);
  return error;
}

bool RenameOutput(const std::string& from, const std::filesystem::path& to, const AtomicOutputFile::Options& options,
                  Failure* failure) {
  if (OutputsAbandoned()) {
    *failure = OutputAbandoned(to.string());
    return false;
  }
  int error = EEXIST;
  if (!IsKept(to, options.keep))
    error = options.replace == AtomicOutputFile::Replace::kNever ? RenameNoReplace(from, to.string())
                                                                 : RenameReplacing(from, to.string());
  if (error != 0) *failure = error == EEXIST ? RefusalOf(to, options.keep) : CannotWrite(to.string(), error);
  return error == 0;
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
  for (uint64_t at = 0;;) {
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
