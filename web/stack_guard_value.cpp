// The value the compiler's stack guard checks.  On Linux and Windows the C
// runtime holds it; Emscripten's has none, so the program holds it here,
// drawn from the system's entropy before any guarded code runs.
#include <unistd.h>

#include <cstdint>

extern "C" uintptr_t __stack_chk_guard = 0x5a3c96e1u;

namespace {

__attribute__((constructor(101))) void DrawStackGuard() {
  uintptr_t value = 0;
  if (getentropy(&value, sizeof value) == 0 && value != 0) __stack_chk_guard = value;
}

}  // namespace
