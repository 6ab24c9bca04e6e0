// libdcafft-pdfa.so loaded by dlopen on the first PDF/A conversion, from
// the private folder beside the library this code is linked into, as the
// module is found beside it (host/module_posix.cpp).
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>

#include "render/sheets/pdfa_pass.h"
#include "render/sheets/pdfa_plugin.h"

namespace dcafft::host {
namespace {

struct LoadedPass {
  dcafft_pdfa_pass_fn pass = nullptr;
  std::string why;  // when pass is null
};

std::string PluginPath() {
  Dl_info where{};
  if (dladdr(reinterpret_cast<const void*>(&PdfAPassAvailable), &where) == 0 || where.dli_fname == nullptr)
    return DCAFFT_PDFA_PLUGIN_FILE;
  std::error_code failed;
  const auto library = std::filesystem::canonical(where.dli_fname, failed);
  if (failed) return DCAFFT_PDFA_PLUGIN_FILE;
  return (library.parent_path() / "dcafft" / DCAFFT_PDFA_PLUGIN_FILE).string();
}

LoadedPass Load() {
  const std::string path = PluginPath();
  const std::string cannot = "PDF/A is not available: cannot load " + path + ": ";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror names the file first, as this message already does.
    const char* error = dlerror();
    std::string_view reason = error != nullptr ? error : "unknown reason";
    if (reason.substr(0, path.size() + 2) == path + ": ") reason.remove_prefix(path.size() + 2);
    return {nullptr, cannot + std::string(reason)};
  }
  auto pass = reinterpret_cast<dcafft_pdfa_pass_fn>(dlsym(handle, DCAFFT_PDFA_PASS_SYMBOL));
  if (pass == nullptr) {
    dlclose(handle);
    return {nullptr, cannot + "not this build's PDF/A pass (no " DCAFFT_PDFA_PASS_SYMBOL ")"};
  }
  return {pass, {}};  // kept loaded: the process's later conversions use it
}

// Never destroyed: a conversion on another thread may still ask as the
// process exits.
const LoadedPass& Loaded() {
  static std::once_flag once;
  static const LoadedPass* loaded = nullptr;
  std::call_once(once, [] { loaded = new LoadedPass(Load()); });
  return *loaded;
}

// Nothing is thrown into the pass: memory running out is told as such,
// anything else held for the conversion to throw again.
int WriteToSink(void* user, const void* bytes, size_t size) {
  try {
    return static_cast<Sink*>(user)->Write(std::string_view(static_cast<const char*>(bytes), size))
               ? DCAFFT_PDFA_WRITE_ON
               : DCAFFT_PDFA_WRITE_REFUSED;
  } catch (const std::bad_alloc&) {
    return DCAFFT_PDFA_WRITE_NO_MEMORY;
  } catch (...) {
    HoldException();
    return DCAFFT_PDFA_WRITE_REFUSED;
  }
}

}  // namespace

bool PdfAPassAvailable(std::string* why) {
  const LoadedPass& loaded = Loaded();
  if (loaded.pass == nullptr && why != nullptr) *why = loaded.why;
  return loaded.pass != nullptr;
}

PdfAPass WritePdfA(int drawn, const std::string& language, int64_t seconds, Sink& out) {
  const LoadedPass& loaded = Loaded();
  if (loaded.pass == nullptr) {
    close(drawn);
    return {PdfAPass::kFailed, loaded.why};
  }
  dcafft_pdfa_failure failure{};
  switch (loaded.pass(drawn, language.c_str(), seconds, WriteToSink, &out, &failure)) {
    case DCAFFT_PDFA_DONE: return {};
    case DCAFFT_PDFA_WRITE_FAILED: return {PdfAPass::kWriteFailed, "cannot write"};
    case DCAFFT_PDFA_NO_MEMORY: return {PdfAPass::kNoMemory, "out of memory"};
    default: break;
  }
  failure.reason[sizeof failure.reason - 1] = '\0';
  return {PdfAPass::kFailed, failure.reason};
}

}  // namespace dcafft::host
