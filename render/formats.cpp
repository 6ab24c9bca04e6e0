/*
 * Keeps one constant table of formats and answers both listing and lookup from it. Build switches
 * only turn a row's renderer null and never drop the row, so callers must test render before
 * calling it. The pointers returned lead into static storage and need no release.
 */
#include "render/formats.h"

#include <iterator>

#if DCAFFT_HOST_SHEETS
#include "render/sheets/sheets.h"
#endif
#if DCAFFT_HOST_EDITABLE
#include "render/editable/editable.h"
#endif

namespace dcafft::host {
namespace {

#if DCAFFT_HOST_SHEETS
// These aliases let the table keep the same rows in every build; the functions behind them are
// declared only under the same switch.
constexpr RenderFunction kPdf = RenderPdf;
constexpr RenderFunction kPdfA = RenderPdfA;
constexpr RenderFunction kPng = RenderPng;
#else
constexpr RenderFunction kPdf = nullptr;  // no cairo here
constexpr RenderFunction kPdfA = nullptr;
constexpr RenderFunction kPng = nullptr;
#endif
#if DCAFFT_HOST_EDITABLE
constexpr RenderFunction kOdt = RenderOdt;
constexpr RenderFunction kDocx = RenderDocx;
#else
constexpr RenderFunction kOdt = nullptr;  // no libzip here
constexpr RenderFunction kDocx = nullptr;
#endif

// Rows fill FormatInfo by position, so swapping the two adjacent bools would still compile.
// Extensions are not unique: pdf and pdfa share ".pdf".
constexpr FormatInfo kFormats[] = {
    // name, extension, summary; text, file per page, renderer
    {"text", ".txt", "UTF-8 text laid out in fixed-pitch columns", true, false, RenderText},
    {"html", ".html", "one standalone HTML5 page showing the document", true, false, RenderHtml},
    {"trace", ".jsonl", "JSON Lines, one object per output routine call", true, false, RenderTrace},
    {"pdf", ".pdf", "the printed pages, Liberation Mono embedded", false, false, kPdf},
    {"pdfa", ".pdf", "the printed pages as PDF/A-2b, to keep: metadata, sRGB intent, fonts embedded", false, false, kPdfA},
    {"png", ".png", "one picture per printed page, NAME-1.png, NAME-2.png...", false, true, kPng},
    {"odt", ".odt", "OpenDocument Text to edit: paragraphs, formatting, tab stops", false, false, kOdt},
    {"docx", ".docx", "Office Open XML (Word) to edit: paragraphs, formatting, tab stops", false, false, kDocx},
};

}  // namespace

// Writes through count unconditionally, so it must not be null; rows without a renderer are
// counted too.
const FormatInfo* Formats(size_t* count) {
  *count = std::size(kFormats);
  return kFormats;
}

// Compares the whole name, case included: "pdf" stops at its own row and not at "pdfa", while
// "PDF" or ".pdf" gives null.
const FormatInfo* FindFormat(std::string_view name) {
  for (const FormatInfo& format : kFormats)
    if (name == format.name) return &format;
  return nullptr;
}

}  // namespace dcafft::host
