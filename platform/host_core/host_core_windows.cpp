// The host core library on Windows: only the overrun switch.  Structured
// exceptions are the system's own there (RaiseException, vectored handlers),
// so the stand-in for them (HCSetExceptionHandler, HCRaiseException) is not
// built.
#include <atomic>

#include "platform/host_core/host_core.h"

namespace {
std::atomic<int32_t> useNewSboHandler{0};
}

extern "C" __declspec(dllexport) int32_t Win32VGetUseNewSBOHandler(void) {
  return useNewSboHandler.load();
}

extern "C" __declspec(dllexport) void Win32VSetUseNewSBOHandler(int32_t answer) {
  useNewSboHandler.store(answer);
}
