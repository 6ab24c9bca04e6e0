// The module's attach handler: the loader tells the module when it is mapped
// into a process and when it leaves.
#include <dlfcn.h>

#include <cstdint>

namespace {

enum AttachReason : uint32_t { kProcessDetach = 0, kProcessAttach = 1 };

void* moduleHandle;  // recorded for the record; nothing reads it

int32_t ModuleAttach(void* module, uint32_t reason) {
  if (reason == kProcessAttach) moduleHandle = module;
  return 1;
}

void* OwnModule() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&ModuleAttach), &info) != 0 ? info.dli_fbase : nullptr;
}

__attribute__((constructor)) void OnLoad() { ModuleAttach(OwnModule(), kProcessAttach); }
__attribute__((destructor)) void OnUnload() { ModuleAttach(OwnModule(), kProcessDetach); }

}  // namespace
