// The module's buffered reader over the host's file object.
//
// The buffer holds `count` bytes read from file offset `bufferPos`:
//
//   buffer                     cur                      buffer + count
//   |<-- delivered ----------->|<-- remaining --------->|
//   ^ file offset bufferPos    ^ position()
//
// While remaining >= 0, cur == buffer + count - remaining.  remaining is -1
// once the end of the data has been delivered; any negative value sends the
// next GetByte to Refill.  The reader counts positions in 64 bits; they
// leave it as 32-bit offsets, which the state block holds, only where they
// fit (FullPosition, kFarPosition).
#pragma once

#include <cstdint>

#include "interface/filter_api.h"

struct LocalFile {
  int32_t remaining;    // bytes in the buffer not yet delivered; -1 after the end
  uint32_t count;       // bytes the last host read delivered; 0 at the end or after a far seek
  int64_t bufferPos;    // file offset of buffer[0]
  const uint8_t* cur;   // next byte to deliver
  HostFile* hostFile;   // what the reader was built over
  void* self;           // the reader's own heap block
  uint8_t* buffer;      // bufferSize bytes from the heap
  uint32_t bufferSize;  // bytes asked of every host read
};

namespace dcafft {

inline constexpr int16_t kEndOfData = -1;
inline constexpr uint32_t kDefaultBufferKb = 2;
// Larger buffers cannot be counted by `remaining`, a signed 32-bit number.
inline constexpr uint32_t kMaxBufferKb = 0x7FFFFFFFu / 1024;

// Reads the next stretch from the host and delivers its first byte, or
// kEndOfData.  The slow path of GetByte.
int16_t Refill(LocalFile* file);

// The next byte, 0 to 255, or kEndOfData.  Inline: the common case is a
// decrement, a sign test and a fetch.
inline int16_t GetByte(LocalFile* file) {
  if (--file->remaining >= 0) return *file->cur++;
  return Refill(file);
}

// Two bytes, big-endian; an end of the data enters the sum as -1.
inline uint16_t Read16(LocalFile* file) {
  const int32_t high = GetByte(file);
  const int32_t low = GetByte(file);
  return static_cast<uint16_t>(high * 256 + low);
}

// Consumes count bytes (a 16-bit count: 0xFFFF is 65535).  Stops early once
// the end of the data has been delivered: the rest would only ask the host
// again for nothing.
void Skip(LocalFile* file, uint16_t count);

// The offset of the next byte GetByte delivers, in 32 bits: wrapped beyond
// 4 GiB, so only for offsets known to fit.
inline uint32_t Position(const LocalFile* file) {
  return static_cast<uint32_t>(file->bufferPos) + file->count -
         static_cast<uint32_t>(file->remaining);
}

// The offset of the next byte GetByte delivers, whole.
inline uint64_t FullPosition(const LocalFile* file) {
  return static_cast<uint64_t>(file->bufferPos + int64_t{file->count} - int64_t{file->remaining});
}

// What a 32-bit position field holds for an offset it cannot: one that
// would need 4 GiB - 1 or more (a control's first byte at 4 GiB - 1 counts
// as beyond too).
inline constexpr uint32_t kFarPosition = 0xFFFFFFFFu;

// Moves to offset: inside the buffer without a host call, else through the
// host's 32-bit seek.  0, or -1 when that seek failed.
int16_t Seek(LocalFile* file, uint32_t offset);

// The buffer size for an option value in kilobytes: the default when the
// option is unreadable, 0 or too large.
uint32_t BufferSizeForOption(bool readable, uint32_t kilobytes);

// A new reader over hostFile at offset 0, its buffer sized by the host's
// option 111; null when the heap cannot supply the reader or its buffer
// (nothing then stays allocated).
LocalFile* CreateLocalFile(HostFile* hostFile);

// Releases the reader's buffer and block and stores its HostFile, untouched,
// in *hostFile.  Nonzero when the reader's block went back to the heap, 0
// when the heap refused.
int32_t DestroyLocalFile(LocalFile* file, HostFile** hostFile);

}  // namespace dcafft
