// Loading the module on POSIX: libdcafft.so by dlopen.
#include <dlfcn.h>

#include <filesystem>

#include "host/module.h"

namespace dcafft::host {

std::optional<Module> OpenModule(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's undefined symbols here, so a missing one is reported as a load
  // error instead of surfacing at a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the module: " + std::string(why ? why : path);
    return std::nullopt;
  }
  auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(handle, "VwGetRtns"));
  std::optional<Module> m = ModuleFromTable(handle, getRtns, path, error);
  if (!m) dlclose(handle);
  return m;
}

std::string ModuleBeside(const void* code) {
  Dl_info where{};
  if (dladdr(code, &where) == 0 || where.dli_fname == nullptr) return "libdcafft.so.0";
  std::error_code failed;
  // Follows symbolic links, so the folder is that of the real library file. The bare name returned
  // on failure leaves the search to dlopen.
  const auto library = std::filesystem::canonical(where.dli_fname, failed);
  if (failed) return "libdcafft.so.0";
  return (library.parent_path() / "libdcafft.so.0").string();
}

}  // namespace dcafft::host
