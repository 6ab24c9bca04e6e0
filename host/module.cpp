#include "host/module.h"

#include <dlfcn.h>

#include <filesystem>

namespace dcafft::host {

std::string Module::BuildStamp() const {
  char date[12] = {};
  char time[9] = {};
  getInfo(date, 8);
  getInfo(time, 9);
  return std::string(date) + " " + time;
}

std::optional<Module> LoadModule(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the module: " + std::string(why ? why : path);
    return std::nullopt;
  }
  auto getRtns = reinterpret_cast<void (*)(void**, uint16_t)>(dlsym(handle, "VwGetRtns"));
  if (getRtns == nullptr) {
    *error = path + ": not a filter module (no VwGetRtns)";
    dlclose(handle);
    return std::nullopt;
  }
  void* table[VW_RTN_TABLE_SLOTS] = {};
  getRtns(table, kHostVersion);

  Module m;
  m.handle = handle;
  bool complete = true;
  const auto take = [&](auto& entry, int slot) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(table[slot]);
    complete = complete && entry != nullptr;
  };
  take(m.streamOpen, VW_RTN_STREAMOPEN);
  take(m.streamSection, VW_RTN_STREAMSECTION);
  take(m.streamRead, VW_RTN_STREAMREAD);
  take(m.streamTell, VW_RTN_STREAMTELL);
  take(m.streamSeek, VW_RTN_STREAMSEEK);
  take(m.getInfo, VW_RTN_GETINFO);
  take(m.getData, VW_RTN_GETDATA);
  take(m.setData, VW_RTN_SETDATA);
  take(m.localUp, VW_RTN_LOCALUP);
  take(m.localDown, VW_RTN_LOCALDOWN);
  take(m.allocProc, VW_RTN_ALLOCPROC);
  take(m.freeProc, VW_RTN_FREEPROC);
  take(m.setUser, VW_RTN_SETUSER);
  take(m.setSoRtn, VW_RTN_SETSORTN);
  if (!complete) {
    *error = path + ": the module's routine table lacks an entry point";
    dlclose(handle);
    return std::nullopt;
  }
  return m;
}

std::string DefaultModulePath() {
  std::error_code failed;
  const auto self = std::filesystem::canonical("/proc/self/exe", failed);
  if (failed) return "libdcafft.so";
  return (self.parent_path().parent_path() / "lib" / "libdcafft.so.0").string();
}

}  // namespace dcafft::host
