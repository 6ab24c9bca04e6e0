// The module linked into the program (the WebAssembly build, which has no
// dlopen): its entry points come from the routine table of the VwGetRtns
// linked in, as OpenModule of the other systems takes them from the loaded
// library.
#include "host/module.h"

namespace dcafft::host {

std::optional<Module> OpenModule(const std::string&, std::string* error) {
  Module m;
  if (!TakeRoutines(&VwGetRtns, &m)) {
    *error = "the module's routine table lacks an entry point";
    return std::nullopt;
  }
  return m;
}

std::string ModuleBeside(const void*) { return "(linked in)"; }

}  // namespace dcafft::host
