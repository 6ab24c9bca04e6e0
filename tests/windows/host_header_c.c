/* Compiling is the test: a C host on Windows takes the module's entry
   points and the host libraries' functions with GetProcAddress as the
   headers show it, and no warning of -Wall -Wextra -Wpedantic objects. */
#include <windows.h>

#include "interface/filter_api.h"
#include "interface/host_libraries.h"

int host_header_c_read_buffer(uint32_t kilobytes) {
  HMODULE dll = LoadLibraryW(L"dcafft.dll");
  HMODULE util = LoadLibraryW(L"hostutil.dll");
  HMODULE core = LoadLibraryW(L"hostcore.dll");
  VwGetRtnsFn getRtns;
  UTSetGlobalOptionFn setOption;
  Win32VSetUseNewSBOHandlerFn setSwitch;
  VwRtnTableSlots table = {{0}};
  FilterProc* proc;
  if (dll == NULL || util == NULL || core == NULL) return 1;
  getRtns = (VwGetRtnsFn)(SoRoutine)GetProcAddress(dll, "VwGetRtns");
  setOption = (UTSetGlobalOptionFn)(SoRoutine)GetProcAddress(util, "UTSetGlobalOption");
  setSwitch = (Win32VSetUseNewSBOHandlerFn)(SoRoutine)GetProcAddress(core,
                                                                     "Win32VSetUseNewSBOHandler");
  if (getRtns == NULL || setOption == NULL || setSwitch == NULL) return 1;
  setOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
  setSwitch(0);
  getRtns(table.slots, VW_HOST_VERSION_HIGHEST);
  proc = table.rtns.allocProc();
  if (proc == NULL) return 1;
  table.rtns.freeProc(proc);
  return 0;
}
