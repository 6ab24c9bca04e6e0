#include "render/formats.h"

#include <iterator>

#if DCAFFT_HOST_SHEETS
#include "render/sheets/sheets.h"
#endif

namespace dcafft::host {
namespace {

#if DCAFFT_HOST_SHEETS
constexpr RenderFunction kPdf = RenderPdf;
constexpr RenderFunction kPng = RenderPng;
#else
constexpr RenderFunction kPdf = nullptr;  // no cairo here
constexpr RenderFunction kPng = nullptr;
#endif

constexpr FormatInfo kFormats[] = {
    // name     extension  text   file per page  renderer
    {"text", ".txt", true, false, RenderText},
    {"html", ".html", true, false, RenderHtml},
    {"trace", ".jsonl", true, false, RenderTrace},
    {"pdf", ".pdf", false, false, kPdf},
    {"png", ".png", false, true, kPng},
};

}  // namespace

const FormatInfo* Formats(size_t* count) {
  *count = std::size(kFormats);
  return kFormats;
}

const FormatInfo* FindFormat(std::string_view name) {
  for (const FormatInfo& format : kFormats)
    if (name == format.name) return &format;
  return nullptr;
}

}  // namespace dcafft::host
