// A shared library, loaded apart from the benchmark like the module: its
// calls go from one loaded object into the host's executable, as the
// module's do.  On this machine such a call costs more than one within a
// single executable (the branch predictor keeps far targets less well),
// so the benchmark measures the floor both ways.
#include "bench/floor_loop.h"

namespace dcafft::bench {

void FloorLoop(const uint8_t* bytes, size_t size, const bool* isCharacter,
               SoCharRoutine routine, void* user1) {
  for (size_t at = 0; at < size; ++at)
    if (isCharacter[bytes[at]]) routine(bytes[at], user1, nullptr);
}

}  // namespace dcafft::bench
