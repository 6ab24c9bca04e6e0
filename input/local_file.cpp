/*
 * Reads a host file through a buffer. bufferPos is the file offset of the buffer's first byte, cur
 * the next unread byte and remaining the number of unread bytes. Refill loads the next chunk and
 * returns its first byte, while Skip and Seek move within the buffer where they can.
 * DestroyLocalFile frees what CreateLocalFile allocated and hands the host file back.
 */
#include "input/local_file.h"

#include <algorithm>
#include <cstring>

#include "input/host_file.h"
#include "platform/host_util/host_util.h"
#include "platform/process_heap/process_heap.h"

namespace dcafft {

namespace {

// With count at 0, a later Refill leaves bufferPos alone and tries the same offset again.
int16_t EndOfBuffer(LocalFile* file) {
  file->count = 0;
  file->cur = file->buffer + 1;
  file->remaining = -1;
  return kEndOfData;
}

}  // namespace

__attribute__((noinline)) int16_t Refill(LocalFile* file) {
  HostFile* host = file->hostFile;
  const bool positionsIn32Bits = HostQuery(host, VW_QUERY_POSITIONING, 0) != 0;
  // Steps over the chunk just used, so count must still be the old one. After a Seek outside the
  // buffer it is 0 and bufferPos stays at the target.
  file->bufferPos += file->count;
  const auto expected = static_cast<uint64_t>(file->bufferPos);
  // The host may have moved its offset since our last read.
  if (positionsIn32Bits) {
    // Past 4 GiB such a host reports its offset modulo 2^32 and cannot be
    // sent there: read on where it stands, or end rather than wrap.
    const uint32_t low = static_cast<uint32_t>(expected);
    if (HostTell(host) != low) {
      // For example, offset 4294971392 has the low half 4096; seeking there would read the file's
      // start again.
      if (expected > UINT32_MAX) return EndOfBuffer(file);
      HostSeek(host, low);
    }
  } else {
    if (HostTell64(host) != expected) HostSeek64(host, expected);
  }
  uint32_t delivered = 0;
  if (HostRead(host, file->buffer, file->bufferSize, &delivered) != 0) delivered = 0;
  // A host that claims more than it was asked for cannot have written it.
  file->count = std::min(delivered, file->bufferSize);
  file->cur = file->buffer + 1;
  if (file->count == 0) return EndOfBuffer(file);
  // The first byte is returned and so already consumed: 10 bytes delivered leave 9.
  file->remaining = static_cast<int32_t>(file->count - 1);
  return file->buffer[0];
}

void Skip(LocalFile* file, uint16_t count) {
  uint32_t left = count;
  while (left > 0) {
    if (file->remaining > 0) {
      const uint32_t take = std::min(left, static_cast<uint32_t>(file->remaining));
      file->cur += take;
      file->remaining -= static_cast<int32_t>(take);
      left -= take;
    } else {
      // Refill consumes one byte itself. Skipping 5 with 3 remaining takes 3, one through Refill
      // and the last from the new buffer. At the end of the data the rest is dropped.
      --left;
      if (Refill(file) == kEndOfData) return;
    }
  }
}

int16_t Seek(LocalFile* file, uint32_t offset) {
  const uint64_t target = offset;
  const auto start = static_cast<uint64_t>(file->bufferPos);
  if (target >= start && target < start + file->count) {
    // The target byte itself is unread: with start 4096, count 1024 and target 4100, remaining is
    // 1020 and cur is buffer + 4.
    file->remaining = static_cast<int32_t>(start + file->count - target);
    file->cur = file->buffer + (target - start);
    return 0;
  }
  // Empties the buffer so that the next read must refill. bufferPos takes the target even if the
  // host's seek fails, and Refill then compares offsets and tries again.
  file->count = 0;
  file->remaining = 0;
  const int32_t result = HostSeek(file->hostFile, offset);
  file->bufferPos = static_cast<int64_t>(target);
  return result == 0 ? 0 : -1;
}

uint32_t BufferSizeForOption(bool readable, uint32_t kilobytes) {
  // A size over the limit gets the default, not the maximum.
  if (!readable || kilobytes == 0 || kilobytes > kMaxBufferKb) kilobytes = kDefaultBufferKb;
  return kilobytes * 1024;
}

LocalFile* CreateLocalFile(HostFile* hostFile) {
  unsigned char option[16] = {};
  uint32_t optionSize = sizeof option;
  const bool readable = UTGetGlobalOption(UT_OPTION_BUFFER_KB, option, &optionSize) == 0;
  uint32_t kilobytes = 0;
  // The option starts as zeros, so if nothing is stored the size reads as 0 and the default
  // applies.
  std::memcpy(&kilobytes, option, sizeof kilobytes);
  const uint32_t bufferSize = BufferSizeForOption(readable, kilobytes);

  HeapHandle heap = GetProcessHeap();
  void* block = HeapAlloc(heap, 0, sizeof(LocalFile));
  if (block == nullptr) return nullptr;
  auto* buffer = static_cast<uint8_t*>(HeapAlloc(heap, 0, bufferSize));
  if (buffer == nullptr) {
    HeapFree(heap, 0, block);
    return nullptr;
  }
  // A host that overstates a read gets back zeros, never old heap bytes.
  std::memset(buffer, 0, bufferSize);
  auto* reader = static_cast<LocalFile*>(block);
  *reader = LocalFile{0, 0, 0, buffer, hostFile, block, buffer, bufferSize};
  return reader;
}

int32_t DestroyLocalFile(LocalFile* file, HostFile** hostFile) {
  HostFile* host = file->hostFile;
  HeapHandle heap = GetProcessHeap();
  // The buffer goes first, since its pointer lives in the block freed next. The result reports the
  // freeing of that block alone.
  if (file->buffer != nullptr) HeapFree(heap, 0, file->buffer);
  const int32_t released = HeapFree(heap, 0, file->self);
  *hostFile = host;
  return released;
}

}  // namespace dcafft

