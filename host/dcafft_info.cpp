// Loads the module as a host does and prints what it says about itself.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "interface/filter_api.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // The default module is found from the real place of the executable: /opt/x/bin/dcafft-info
  // looks for /opt/x/lib/libdcafft.so.
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string module =
      argc > 1 ? argv[1] : (self.parent_path().parent_path() / "lib" / "libdcafft.so").string();
  // RTLD_NOW binds the module's functions here, so an unresolved one is reported by dlerror
  // instead of ending the program at a later call.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "dcafft-info: cannot load %s: %s\n", module.c_str(), dlerror());
    return 1;
  }
  auto getRtns = reinterpret_cast<void (*)(void**, uint16_t)>(dlsym(handle, "VwGetRtns"));
  if (getRtns == nullptr) {
    std::fprintf(stderr, "dcafft-info: %s has no VwGetRtns\n", module.c_str());
    return 1;
  }
  void* table[VW_RTN_TABLE_SLOTS] = {};
  getRtns(table, 30);
  auto getInfo = reinterpret_cast<int32_t (*)(void*, uint16_t)>(table[VW_RTN_GETINFO]);
  // Zeroed, as are the two below, so a query that writes nothing prints as an empty string or 0.
  char date[12] = {};
  char time[9] = {};
  uint16_t blockSize = 0;
  getInfo(date, 8);
  getInfo(time, 9);
  getInfo(&blockSize, 1);
  std::printf("module      %s\nbuilt       %s %s\nstate block %u bytes\n", module.c_str(), date,
              time, blockSize);
  dlclose(handle);
  return 0;
}
