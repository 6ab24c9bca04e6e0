// A failure as data, made where it happens and carried up to the
// conversion library's caller unchanged: callers decide by its kind, errno
// and path, never by reading its text.
#pragma once

#include <cstring>
#include <string>

namespace dcafft::host {

struct Failure {
  // The conversion library's statuses, in their order (its dcafft_status).
  enum Kind {
    kNone, kArgument, kNoMemory, kModule, kOpen, kRead, kWrite, kFormat, kCodePage, kNotFinalForm, kExists, kStopped,
    kAbandoned
  };
  Kind kind = kNone;
  int error = 0;       // the system's errno; 0 when no system call failed
  std::string path;    // the output file it concerns; "" for the document
  std::string reason;  // as messages give it: "cannot read: Input/output error"

  explicit operator bool() const { return kind != kNone; }
  // "PATH: REASON", or the reason alone for the document.
  std::string Message() const { return path.empty() ? reason : path + ": " + reason; }
};

inline Failure Failed(Failure::Kind kind, std::string reason, int error = 0, std::string path = "") {
  return {kind, error, std::move(path), std::move(reason)};
}

// "cannot read: REASON", of the document.
inline Failure CannotRead(int error, Failure::Kind kind = Failure::kRead) {
  return Failed(kind, std::string("cannot read: ") + std::strerror(error), error);
}

// "PATH: cannot write: REASON".
inline Failure CannotWrite(const std::string& path, int error) {
  return Failed(Failure::kWrite, std::string("cannot write: ") + std::strerror(error), error, path);
}

inline Failure NoMemory() { return Failed(Failure::kNoMemory, "out of memory"); }

// "PATH: not written: the process's outputs are abandoned".
inline Failure OutputAbandoned(const std::string& path) {
  return Failed(Failure::kAbandoned, "not written: the process's outputs are abandoned", 0, path);
}

}  // namespace dcafft::host
