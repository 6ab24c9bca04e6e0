/*
 * Forwards each operation to the function in the host's matching slot, so the reader can work with
 * a host that fills only some of them. A missing read, seek or query slot answers -1, a missing
 * tell slot 0.
 */
#include "input/host_file.h"

namespace dcafft {

int32_t HostRead(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered) {
  if (file->read == nullptr) return -1;
  return file->read(file, buffer, wanted, delivered);
}

int32_t HostSeek(HostFile* file, uint32_t offset) {
  if (file->seek == nullptr) return -1;
  return file->seek(file, VW_SEEK_FROM_START, offset);
}

uint32_t HostTell(HostFile* file) {
  uint32_t offset = 0;  // the host may store nothing
  if (file->tell != nullptr) file->tell(file, &offset);
  return offset;
}

// As -1 is not zero, Refill takes a missing slot to mean positions in 32 bits.
int32_t HostQuery(HostFile* file, uint32_t what, uint32_t arg) {
  if (file->query == nullptr) return -1;
  return file->query(file, what, arg);
}

int32_t HostSeek64(HostFile* file, uint64_t offset) {
  if (file->seek64 == nullptr) return -1;
  return file->seek64(file, VW_SEEK_FROM_START, offset);
}

uint64_t HostTell64(HostFile* file) {
  uint64_t offset = 0;  // the host may store nothing
  if (file->tell64 != nullptr) file->tell64(file, &offset);
  return offset;
}

}  // namespace dcafft
