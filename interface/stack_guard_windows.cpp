// What happens when the compiler's stack guard finds a guarded buffer
// overrun, on Windows.  The module carries the guard and its own handler, so
// that the host decides: catch the overrun as a structured exception, or let
// the runtime's standard failure path end the process.
#include <windows.h>

#include "platform/host_core/host_core.h"

// Set afresh at process attach (module_attach_windows.cpp).
extern "C" uintptr_t __stack_chk_guard;
uintptr_t __stack_chk_guard = static_cast<uintptr_t>(0x2B992DDF2B992DDFull);

namespace {

constexpr DWORD kFastFailAvailable = 23;        // PF_FASTFAIL_AVAILABLE
constexpr unsigned kStackCookieCheckFailure = 2;  // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE

[[noreturn]] void FailFast() {
  // Ends the process at once, past every handler, with exit code 0xC0000409.
  if (IsProcessorFeaturePresent(kFastFailAvailable)) {
    __asm__ volatile("int $0x29" : : "c"(kStackCookieCheckFailure) : "memory");
  }
  // Older systems: report to the unhandled-exception filter ourselves, then end.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = HC_STATUS_STACK_BUFFER_OVERRUN;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers{&record, &context};
  SetUnhandledExceptionFilter(nullptr);
  UnhandledExceptionFilter(&pointers);
  TerminateProcess(GetCurrentProcess(), HC_STATUS_STACK_BUFFER_OVERRUN);
  __builtin_unreachable();
}

}  // namespace

extern "C" [[noreturn]] void __stack_chk_fail(void) {
  // The stack is not to be trusted: no clean-up, no messages.
  if (Win32VGetUseNewSBOHandler() != 0) {
    RaiseException(HC_STATUS_STACK_BUFFER_OVERRUN, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  // A non-continuable exception never comes back; if a handler returned
  // anyway, end as though the host had answered 0.
  FailFast();
}
