// The filter module as a host sees it: loaded at run time, its entry points
// taken from the routine table it fills.
#pragma once

#include <optional>
#include <string>

#include "interface/filter_api.h"

namespace dcafft::host {

struct Module {
  void* handle = nullptr;
  decltype(&VwStreamOpen) streamOpen = nullptr;
  decltype(&VwStreamSection) streamSection = nullptr;
  decltype(&VwStreamRead) streamRead = nullptr;
  decltype(&VwStreamTell) streamTell = nullptr;
  decltype(&VwStreamSeek) streamSeek = nullptr;
  decltype(&VwGetInfo) getInfo = nullptr;
  decltype(&VwGetData) getData = nullptr;
  decltype(&VwSetData) setData = nullptr;
  decltype(&VwLocalUp) localUp = nullptr;
  decltype(&VwLocalDown) localDown = nullptr;
  decltype(&VwAllocProc) allocProc = nullptr;
  decltype(&VwFreeProc) freeProc = nullptr;
  decltype(&VwSetUser) setUser = nullptr;
  decltype(&VwSetSoRtn) setSoRtn = nullptr;

  // "Mmm dd yyyy hh:mm:ss", from information items 8 and 9.
  std::string BuildStamp() const;
};

inline constexpr uint16_t kHostVersion = 30;

// The module at path, loaded the first time it is asked for in the
// process and kept loaded until the process ends, so every later call for
// the same path (the same string) gives the same entry points without
// asking the system's loader again.  Safe from any number of threads.  On
// failure returns nothing and says why in *error, in one line; a later call
// tries again.
std::optional<Module> LoadModule(const std::string& path, std::string* error);

// Loads the module at path, each call anew, for LoadModule of each system
// (module_posix.cpp, module_windows.cpp, module_static.cpp): the system's
// handle is never released.
std::optional<Module> OpenModule(const std::string& path, std::string* error);

// The module installed beside the library or program that holds code:
// libdcafft.so.0 in the same folder (dcafft.dll on Windows).
std::string ModuleBeside(const void* code);

// Fills m's entry points from the routine table getRtns gives; false when
// one is missing.
bool TakeRoutines(decltype(&VwGetRtns) getRtns, Module* m);

// The module loaded from path as handle, whose VwGetRtns is getRtns (null
// when the library has none); on failure nothing, with why in *error, and
// the caller frees handle.  For OpenModule of each system (module_posix.cpp,
// module_windows.cpp).
std::optional<Module> ModuleFromTable(void* handle, decltype(&VwGetRtns) getRtns,
                                      const std::string& path, std::string* error);

}  // namespace dcafft::host
