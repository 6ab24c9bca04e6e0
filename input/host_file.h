// The only calls through the host's file object: one wrapper per slot that
// the reader uses.  Null slots answer as a failed operation would.
#pragma once

#include <cstdint>

#include "interface/filter_api.h"

namespace dcafft {

int32_t HostRead(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered);
int32_t HostSeek(HostFile* file, uint32_t offset);
uint32_t HostTell(HostFile* file);  // 0 when the host stores nothing
int32_t HostQuery(HostFile* file, uint32_t what, uint32_t arg);
int32_t HostSeek64(HostFile* file, uint64_t offset);
uint64_t HostTell64(HostFile* file);  // 0 when the host stores nothing

}  // namespace dcafft
