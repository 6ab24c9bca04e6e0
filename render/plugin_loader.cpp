#include "render/plugin_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace dcafft::host {
namespace {

std::string PluginPath(const char* file) {
  Dl_info where{};
  if (dladdr(reinterpret_cast<const void*>(&PluginPath), &where) == 0 || where.dli_fname == nullptr) return file;
  std::error_code failed;
  const auto library = std::filesystem::canonical(where.dli_fname, failed);
  if (failed) return file;
  return (library.parent_path() / "dcafft" / file).string();
}

}  // namespace

struct PluginLoader::Loaded {
  void* entry = nullptr;
  std::string why;  // when entry is null
};

void* PluginLoader::Entry(std::string* why) {
  std::call_once(once_, [this] {
    auto loaded = std::make_unique<Loaded>();
    const std::string path = PluginPath(file_);
    const std::string cannot = "cannot load " + path + ": ";
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); handle == nullptr) {
      // dlerror names the file first, as this message already does.
      const char* error = dlerror();
      std::string_view reason = error != nullptr ? error : "unknown reason";
      if (reason.substr(0, path.size() + 2) == path + ": ") reason.remove_prefix(path.size() + 2);
      loaded->why = cannot + std::string(reason);
    } else if ((loaded->entry = dlsym(handle, symbol_)) == nullptr) {
      dlclose(handle);
      loaded->why = cannot + "not this build's plugin (no " + symbol_ + ")";
    }
    // Kept loaded, and the record never destroyed: a conversion on another
    // thread may still ask as the process exits.
    loaded_.store(loaded.release(), std::memory_order_release);
  });
  const Loaded* loaded = loaded_.load(std::memory_order_acquire);
  if (loaded->entry == nullptr && why != nullptr) *why = loaded->why;
  return loaded->entry;
}

void* PluginLoader::EntryIfLoaded() const {
  const Loaded* loaded = loaded_.load(std::memory_order_acquire);
  return loaded != nullptr ? loaded->entry : nullptr;
}

}  // namespace dcafft::host
