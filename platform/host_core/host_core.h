// The host core library: the overrun switch, and on Linux the
// structured-exception stand-in through which a host can catch what the
// module raises.  What hosts call is declared once, in the installed header;
// raising is the module's alone.
#pragma once

#include "interface/host_libraries.h"

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(_WIN32)
// Raises an exception.  Only a continuable one whose handler returns comes
// back; otherwise the process ends with exit code `code` when no handler
// takes it.
void HCRaiseException(uint32_t code, uint32_t flags, uint32_t paramCount,
                      const uintptr_t* params);
#endif

#ifdef __cplusplus
}
#endif
