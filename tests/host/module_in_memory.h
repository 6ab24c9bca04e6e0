// The module as the library loads it, reading a document held in memory:
// the host side's unit tests read through it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/module.h"

namespace dcafft::testing {

// Loaded once for the test program, from the build's module.
inline const host::Module& TheModule() {
  static const host::Module module = [] {
    std::string error;
    auto m = host::LoadModule(DCAFFT_MODULE_PATH, &error);
    if (!m) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return *m;
  }();
  return module;
}

// A HostFile over bytes in memory.
struct MemoryFile {
  explicit MemoryFile(std::vector<uint8_t> bytes)
      : base{nullptr, Read, nullptr, Seek, Tell, Query, nullptr, Seek64, Tell64}, data(std::move(bytes)) {}
  HostFile base;  // must stay first
  std::vector<uint8_t> data;
  uint64_t offset = 0;

 private:
  static MemoryFile* Of(HostFile* f) { return reinterpret_cast<MemoryFile*>(f); }
  static int32_t Read(HostFile* f, void* buffer, uint32_t wanted, uint32_t* delivered) {
    MemoryFile* m = Of(f);
    const uint64_t n = std::min<uint64_t>(wanted, m->offset < m->data.size() ? m->data.size() - m->offset : 0);
    if (n > 0) std::memcpy(buffer, m->data.data() + m->offset, n);
    m->offset += n;
    *delivered = static_cast<uint32_t>(n);
    return 0;
  }
  static int32_t Seek(HostFile* f, uint16_t, uint32_t offset) { return Of(f)->offset = offset, 0; }
  static int32_t Tell(HostFile* f, uint32_t* offset) { return *offset = static_cast<uint32_t>(Of(f)->offset), 0; }
  static int32_t Query(HostFile*, uint32_t, uint32_t) { return 0; }
  static int32_t Seek64(HostFile* f, uint16_t, uint64_t offset) { return Of(f)->offset = offset, 0; }
  static int32_t Tell64(HostFile* f, uint64_t* offset) { return *offset = Of(f)->offset, 0; }
};

}  // namespace dcafft::testing
