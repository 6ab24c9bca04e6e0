// What happens when the compiler's stack guard finds a guarded buffer
// overrun.  The module carries its own handler, so that the host decides:
// catch the overrun as a structured exception, or end the process.
#include <unistd.h>

#include "platform/host_core/host_core.h"

extern "C" [[noreturn]] __attribute__((visibility("hidden"))) void __stack_chk_fail(void) {
  // The stack is not to be trusted: no clean-up, no messages.
  if (Win32VGetUseNewSBOHandler() != 0)
    HCRaiseException(HC_STATUS_STACK_BUFFER_OVERRUN, HC_EXCEPTION_NONCONTINUABLE, 0, nullptr);
  _exit(static_cast<int>(HC_STATUS_STACK_BUFFER_OVERRUN));
}
