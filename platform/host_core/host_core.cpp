/*
 * Keeps one process-wide handler and one integer switch; a raise runs the handler on the raising
 * thread and returns only if the exception is continuable and the handler returns.
 */
#include "platform/host_core/host_core.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#define HC_API extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int32_t> useNewSboHandler{0};

struct Handler {
  HostExceptionHandler routine;
  void* context;
};
std::mutex handlerLock;
Handler handler{nullptr, nullptr};

}  // namespace

HC_API int32_t Win32VGetUseNewSBOHandler(void) { return useNewSboHandler.load(); }

HC_API void Win32VSetUseNewSBOHandler(int32_t answer) { useNewSboHandler.store(answer); }

HC_API HostExceptionHandler HCSetExceptionHandler(HostExceptionHandler routine, void* context) {
  std::lock_guard<std::mutex> guard(handlerLock);
  // The old context is not handed back, so a caller that means to restore this routine must know
  // its context already.
  const HostExceptionHandler old = handler.routine;
  handler = Handler{routine, context};
  return old;
}

HC_API void HCRaiseException(uint32_t code, uint32_t flags, uint32_t paramCount,
                             const uintptr_t* params) {
  // Copied so that the handler runs unlocked and can call HCSetExceptionHandler without deadlock;
  // one replaced meanwhile may still run, with its old context.
  Handler current;
  {
    std::lock_guard<std::mutex> guard(handlerLock);
    current = handler;
  }
  if (current.routine != nullptr) {
    const HostException exception{code, flags, paramCount, paramCount ? params : nullptr};
    current.routine(&exception, current.context);
    // A noncontinuable raise falls through to _exit even when the handler returns.
    if ((flags & HC_EXCEPTION_NONCONTINUABLE) == 0) return;
  }
  // Nothing took it: the process ends, as for an unhandled exception.  No
  // clean-up runs, since the raiser may have found its own stack corrupted.
  _exit(static_cast<int>(code));
}
