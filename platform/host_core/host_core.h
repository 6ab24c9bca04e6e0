// The host core library: the few platform services the module asks of its
// host, and the structured-exception stand-in through which a host can catch
// what the module raises.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HC_EXCEPTION_NONCONTINUABLE 0x1u
#define HC_STATUS_STACK_BUFFER_OVERRUN 0xC0000409u

// Whether a detected stack-buffer overrun is raised as an exception the host
// may handle (nonzero) or ends the process at once (0).  Answers 0 until a
// host sets it.
int32_t Win32VGetUseNewSBOHandler(void);
void Win32VSetUseNewSBOHandler(int32_t answer);

// On Linux, a stand-in for structured exceptions; Windows has its own
// (RaiseException), and the Windows library does not provide these.
typedef struct HostException {
  uint32_t code;
  uint32_t flags;       // HC_EXCEPTION_*
  uint32_t paramCount;  // entries of params
  const uintptr_t* params;
} HostException;

// Called on the raising thread.  A non-continuable exception cannot return
// to where it was raised: a handler that takes it leaves by its own means
// (siglongjmp, _exit); when it returns, the process ends with the code.
typedef void (*HostExceptionHandler)(const HostException* exception, void* context);

// Installs the process's handler (null removes it) and returns the old one.
HostExceptionHandler HCSetExceptionHandler(HostExceptionHandler handler, void* context);

// Raises an exception.  Only a continuable one whose handler returns comes
// back; otherwise the process ends with exit code `code` when no handler
// takes it.
void HCRaiseException(uint32_t code, uint32_t flags, uint32_t paramCount,
                      const uintptr_t* params);

#ifdef __cplusplus
}
#endif
