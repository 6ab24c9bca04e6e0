// Loading the module on Windows: dcafft.dll by LoadLibrary, its routine
// table from VwGetRtns as GetProcAddress gives it.  The rest of Module is
// in module.cpp.
#include <windows.h>

#include <filesystem>

#include "host/module.h"

namespace dcafft::host {

namespace {

std::string LastError() {
  char text[512] = {};
  const DWORD code = GetLastError();
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string why(text, n);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
    why.pop_back();
  return why.empty() ? "error " + std::to_string(code) : why;
}

}  // namespace

std::optional<Module> OpenModule(const std::string& path, std::string* error) {
  HMODULE handle = LoadLibraryA(path.c_str());
  if (handle == nullptr) {
    *error = "cannot load the module: " + path + ": " + LastError();
    return std::nullopt;
  }
  // FARPROC stands for any routine; through void* to the one it is.
  auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(
      reinterpret_cast<void*>(GetProcAddress(handle, "VwGetRtns")));
  std::optional<Module> m = ModuleFromTable(handle, getRtns, path, error);
  if (!m) FreeLibrary(handle);
  return m;
}

namespace {

// dcafft.dll beside the program or library file of handle.
std::string ModuleBesideFile(HMODULE handle) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(handle, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return "dcafft.dll";
  return (std::filesystem::path(self).parent_path() / "dcafft.dll").string();
}

}  // namespace

std::string ModuleBeside(const void* code) {
  HMODULE holder = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(code), &holder))
    return "dcafft.dll";
  return ModuleBesideFile(holder);
}

}  // namespace dcafft::host
