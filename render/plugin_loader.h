// The shared objects of the private folder (lib/dcafft/) that formats load
// on a process's first use: what they link (cairo and its fonts, libpng,
// libxml2, libzip, qpdf) then costs the processes that make only text,
// HTML or a trace nothing at start.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace dcafft::host {

// One plugin, found in dcafft/ beside the library this code is linked into
// (dladdr), as the module is found beside it.  Loaded once for the process,
// whichever thread asks first, and never unloaded: every later call gives
// the same answer without asking the system's loader again, a plugin that
// could not be loaded too.  Constant-initialised, so a loader at namespace
// scope may be asked from any constructor.
class PluginLoader {
 public:
  constexpr PluginLoader(const char* file, const char* symbol) : file_(file), symbol_(symbol) {}
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // The entry point named symbol in the plugin; null when it cannot be
  // loaded, with why in *why ("cannot load PATH: REASON").
  void* Entry(std::string* why);
  // The entry point where an earlier call loaded it, else null; loads
  // nothing.
  void* EntryIfLoaded() const;

 private:
  struct Loaded;
  const char* file_;
  const char* symbol_;
  std::once_flag once_;
  std::atomic<const Loaded*> loaded_{nullptr};
};

}  // namespace dcafft::host
