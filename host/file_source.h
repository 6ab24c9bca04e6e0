// The HostFile the converter hands the module: a file descriptor that can
// seek.  Inputs that cannot (pipes, FIFOs, terminals, character devices) are
// first spooled to an unlinked temporary file, so memory stays flat.
//
// The module takes a failed read for the end of the data, so the file object
// records the first failure itself; the converter asks for it after reading.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "interface/filter_api.h"
#include "system/failure.h"

namespace dcafft::host {

// Positions through seek64/tell64 (query answers 0); reads deliver short
// counts only at the end of the data.  Offsets are relative to `origin`, so a
// standard input positioned part way into a file reads from there.
struct FileSource {
  HostFile base;  // must stay first
  int fd = -1;
  bool ownsFd = true;
  uint64_t origin = 0;
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  uint64_t at = 0;          // the descriptor's offset less origin, kUnknown after a failure
  int64_t sizeAtOpen = -1;  // of a regular file, to tell a file that shrinks from one that ends
  int error = 0;            // errno of the first failed read or seek; 0 when none
  bool shrank = false;      // the data ended before sizeAtOpen
  // Called with the bytes of each read that extends what has been read so
  // far, in order from the start: a digest over the input in the same pass.
  std::function<void(std::string_view)> onFreshBytes;
  uint64_t freshUpTo = 0;
  // Called after each read that delivered bytes, with `at`: progress for
  // formats that hand over nothing until the document has been read.
  std::function<void(uint64_t)> onRead;
  // When set and true, reads deliver nothing, as at the end of the data, and
  // no digest is finished: a conversion asked to stop ends at its next read.
  const std::atomic<bool>* stop = nullptr;

  FileSource();
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  HostFile* host() { return &base; }

  // None when every read and seek succeeded, else kRead, "cannot read:
  // REASON" (errno 0 when the file shrank).
  host::Failure ReadFailure() const;
  // Hands the bytes from freshUpTo to the end of the file to onFreshBytes,
  // for a digest that the module's reads did not complete.  False with
  // `error` set when a read fails.
  bool FinishFreshBytes();
};

enum class OpenError { kNone, kMissing, kDirectory, kUnreadable, kSpool };

// Opens path ("-" for standard input) into source, spooling it when it
// cannot seek; on failure says why in *failure, kOpen ("no such file",
// "cannot read: Permission denied", ...).
OpenError OpenSource(const std::string& path, FileSource* source, Failure* failure);

// Takes fd, from its current offset, into source (closing it with source
// when owns), spooling it when it cannot seek; on failure says why in
// *failure.
OpenError OpenDescriptor(int fd, bool owns, FileSource* source, Failure* failure);

}  // namespace dcafft::host
