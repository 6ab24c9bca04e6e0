/*
 * Tallies the controls of a document in one forward pass over a file descriptor. One table names
 * the known class and type pairs with the parameter bytes each needs; the two lookup functions and
 * the counting loop share it, so they agree on what is known. The loop draws on a buffered reader
 * that keeps its own file position, and asks it for an error only once the bytes have run out.
 */
#include "analyze/control_census.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system/os_calls.h"

namespace dcafft::host {
namespace {

struct Pair {
  uint8_t controlClass, type;
  const char* function;
  int layout;  // parameter bytes the function needs; a shorter control is skipped
};

constexpr Pair kPairs[] = {
    {0xD1, 0x01, "character set", 4},   {0xD1, 0x05, "font", 5},
    {0xD1, 0x15, "vertical bar", 0},    {0xD1, 0x75, "two unused values", 4},
    {0xD1, 0x8A, "bold on", 0},         {0xD1, 0x8E, "bold off", 0},
    {0xD2, 0x01, "tab stops", 1},       {0xD2, 0x09, "line spacing", 1},
    {0xD2, 0x0D, "justification", 2},   {0xD2, 0x11, "indent reset", 4},
    {0xD2, 0x15, "line height", 2},     {0xD4, 0x0A, "underline on", 2},
    {0xD4, 0x0E, "underline off", 0},   {0xD4, 0x47, "control mark 8", 0},
    {0xD4, 0x72, "overstrike on", 0},   {0xD4, 0x76, "overstrike off", 0},
    {0xD9, 0x88, "control mark 9", 0},  {0xD9, 0x89, "control mark 10", 0},
};

const Pair* Find(int controlClass, int type) {
  for (const Pair& p : kPairs)
    if (p.controlClass == controlClass && p.type == type) return &p;
  return nullptr;
}

// Bytes of fd one at a time, -1 at the end (and after a failure).
class Bytes {
 public:
  Bytes(int fd, uint64_t origin) : fd_(fd), at_(origin), buffer_(1 << 16) {}
  // A byte comes back as 0 to 255, never negative, so 0xFF cannot be mistaken for the -1 of the
  // end.
  int Next() {
    if (next_ == size_ && !Refill()) return -1;
    return static_cast<unsigned char>(buffer_[next_++]);
  }
  // A skip may cross several buffers. If the file ends first it just stops, and the caller meets
  // the end at its next read.
  void Skip(uint32_t count) {
    while (count > 0) {
      if (next_ == size_ && !Refill()) return;
      const size_t step = std::min<size_t>(count, size_ - next_);
      next_ += step;
      count -= static_cast<uint32_t>(step);
    }
  }
  int error() const { return error_; }

 private:
  // The end and a failure both give false; only error_ tells them apart. The buffer then stays
  // used up, so a later call tries the read again.
  bool Refill() {
    const int64_t n = ReadAt(fd_, buffer_.data(), buffer_.size(), at_);
    if (n < 0) error_ = errno;
    if (n <= 0) return false;
    at_ += static_cast<uint64_t>(n);
    next_ = 0;
    size_ = static_cast<size_t>(n);
    return true;
  }
  int fd_;
  uint64_t at_;
  std::vector<char> buffer_;
  size_t next_ = 0, size_ = 0;
  int error_ = 0;
};

}  // namespace

const char* ControlFunction(uint8_t controlClass, uint8_t type) {
  const Pair* p = Find(controlClass, type);
  return p == nullptr ? nullptr : p->function;
}

int ControlLayout(uint8_t controlClass, uint8_t type) {
  const Pair* p = Find(controlClass, type);
  return p == nullptr ? -1 : p->layout;
}

bool CountControls(int fd, uint64_t origin, ControlCensus* census, int* error) {
  Bytes bytes(fd, origin);
  for (int b; (b = bytes.Next()) >= 0;) {
    if (b != 0x2B) continue;
    const int controlClass = bytes.Next();
    const int length = bytes.Next();
    const int type = bytes.Next();
    // A control cut off before its type has no pair to count under and is left out.
    if (controlClass < 0 || length < 0 || type < 0) break;
    // Every control ends where its length byte says: LL - 2 bytes after the
    // type, none for a length of 0 or 1.
    const uint32_t parameters = length >= 2 ? static_cast<uint32_t>(length - 2) : 0;
    // For 2B D1 06 01 the length leaves 4 parameter bytes, the 4 that the pair needs, so it is
    // recognised; with length 05 only 3 are left and it goes to skipped.
    const Pair* pair = Find(controlClass, type);
    const auto key = std::make_pair(static_cast<uint8_t>(controlClass), static_cast<uint8_t>(type));
    if (pair != nullptr && parameters >= static_cast<uint32_t>(pair->layout))
      ++census->recognised[key];
    else
      ++census->skipped[key];
    // Parameters are passed over for skipped controls too, or a 2B among them would be taken for a
    // new control.
    bytes.Skip(parameters);
  }
  *error = bytes.error();
  return *error == 0;
}

}  // namespace dcafft::host
