// libdcafft-pdfa.so loaded by dlopen on the first PDF/A conversion, from
// the private folder beside the library this code is linked into
// (render/plugin_loader.h).
#include <unistd.h>

#include <new>
#include <string_view>

#include "render/plugin_loader.h"
#include "render/sheets/pdfa_pass.h"
#include "render/sheets/pdfa_plugin.h"

namespace dcafft::host {
namespace {

PluginLoader passLoader{DCAFFT_PDFA_PLUGIN_FILE, DCAFFT_PDFA_PASS_SYMBOL};

// The pass, loaded by the first call; null with why set when it cannot be.
dcafft_pdfa_pass_fn Pass(std::string* why) {
  std::string reason;
  const auto entry = reinterpret_cast<dcafft_pdfa_pass_fn>(passLoader.Entry(&reason));
  if (entry == nullptr && why != nullptr) *why = "PDF/A is not available: " + reason;
  return entry;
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

bool PdfAPassAvailable(std::string* why) { return Pass(why) != nullptr; }

PdfAPass WritePdfA(int drawn, const std::string& language, int64_t seconds, Sink& out) {
  std::string why;
  const dcafft_pdfa_pass_fn loaded = Pass(&why);
  if (loaded == nullptr) {
    close(drawn);
    return {PdfAPass::kFailed, why};
  }
  dcafft_pdfa_failure failure{};
  switch (loaded(drawn, language.c_str(), seconds, WriteToSink, &out, &failure)) {
    case DCAFFT_PDFA_DONE: return {};
    case DCAFFT_PDFA_WRITE_FAILED: return {PdfAPass::kWriteFailed, "cannot write"};
    case DCAFFT_PDFA_NO_MEMORY: return {PdfAPass::kNoMemory, "out of memory"};
    default: break;
  }
  failure.reason[sizeof failure.reason - 1] = '\0';
  return {PdfAPass::kFailed, failure.reason};
}

}  // namespace dcafft::host
