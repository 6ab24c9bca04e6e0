// The cost floor's loop, built into a shared library of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/filter_api.h"

namespace dcafft::bench {

// Calls routine(byte, user1, nullptr) for every byte whose entry in
// isCharacter is set: one table test a byte and one indirect call a
// character.
void FloorLoop(const uint8_t* bytes, size_t size, const bool* isCharacter,
               SoCharRoutine routine, void* user1);

}  // namespace dcafft::bench
