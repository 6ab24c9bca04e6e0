// The module's attach handler on Windows: the loader's DLL entry point.  On
// process attach it also gives the stack guard a value of this process's own,
// before any guarded frame of the module exists.
#include <windows.h>

#include <cstdint>

extern "C" uintptr_t __stack_chk_guard;

namespace {

void* moduleHandle;  // recorded for the record; nothing reads it

// Mixed as the platform's runtimes mix their own guard value: nothing secret,
// but different in every process and every run.
uintptr_t NewGuardValue() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  uintptr_t value = (static_cast<uintptr_t>(time.dwHighDateTime) << 16) ^ time.dwLowDateTime;
  value ^= GetCurrentProcessId();
  value ^= static_cast<uintptr_t>(GetCurrentThreadId()) << 8;
  value ^= static_cast<uintptr_t>(GetTickCount64());
  value ^= static_cast<uintptr_t>(counter.QuadPart);
  value ^= reinterpret_cast<uintptr_t>(&value);
  return value != 0 ? value : 0x2B992DDFu;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleHandle = module;
    __stack_chk_guard = NewGuardValue();
  }
  return TRUE;
}
