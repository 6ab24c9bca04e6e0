// PDF and PNG through the drawers of libdcafft-sheets.so, loaded by the
// first conversion that draws (sheets_plugin.h); the layout is the
// library's own.
#include <string>

#include "render/sheets/sheets.h"
#include "render/sheets/sheets_plugin.h"

#if DCAFFT_LINKED_DRAWERS
extern "C" const dcafft::host::SheetsPlugin* dcafft_sheets_plugin_1(void);
#else
#include "render/plugin_loader.h"
#endif

namespace dcafft::host {
namespace {

#if !DCAFFT_LINKED_DRAWERS
// One loader serves both functions below, so that SheetsIfLoaded sees what Sheets has loaded.
PluginLoader sheetsLoader{DCAFFT_SHEETS_PLUGIN_FILE, DCAFFT_SHEETS_PLUGIN_SYMBOL};
#endif

}  // namespace

#if DCAFFT_LINKED_DRAWERS
// The linked table's address is never null, so why stays untouched and SheetDrawers can fail only
// on the font.
const SheetsPlugin* Sheets(std::string*) { return dcafft_sheets_plugin_1(); }
const SheetsPlugin* SheetsIfLoaded() { return dcafft_sheets_plugin_1(); }
#else
const SheetsPlugin* Sheets(std::string* why) {
  const auto entry = reinterpret_cast<dcafft_sheets_plugin_fn>(sheetsLoader.Entry(why));
  return entry != nullptr ? entry() : nullptr;
}
const SheetsPlugin* SheetsIfLoaded() {
  const auto entry = reinterpret_cast<dcafft_sheets_plugin_fn>(sheetsLoader.EntryIfLoaded());
  return entry != nullptr ? entry() : nullptr;
}
#endif

// why must point to a string: when loading fails, the reason is read from it and written back
// behind the format's name.
const SheetsPlugin* SheetDrawers(const char* format, std::string* why) {
  const SheetsPlugin* sheets = Sheets(why);
  if (sheets == nullptr) {
    *why = std::string(format) + " is not available: " + *why;
    return nullptr;
  }
  // A missing font gives null as well, its reason passed on without the format's prefix.
  return sheets->fontAvailable(why) ? sheets : nullptr;
}

Conversion RenderPdf(const RenderJob& job) {
  std::string why;
  const SheetsPlugin* sheets = SheetDrawers("PDF", &why);
  if (sheets == nullptr) return {Conversion::kCannotDraw, why};
  // HeldExceptionSlot() is called here, in the library, so that the slot handed over is the
  // caller's and not the plugin's own.
  PluginRenderer renderer(job.page, sheets->makePdf(HeldExceptionSlot(), job.sink, job.title, job.setup,
                                                    job.language, job.date));
  return RunRenderer(job, renderer);
}

Conversion RenderPng(const RenderJob& job) {
  std::string why;
  const SheetsPlugin* sheets = SheetDrawers("PNG", &why);
  if (sheets == nullptr) return {Conversion::kCannotDraw, why};
  // Tested before makePng, which takes the files by reference and so needs the pointer
  // dereferenced.
  if (job.sheets == nullptr) return {Conversion::kCannotDraw, "png writes a file per page, and no place for them was given"};
  PluginRenderer renderer(job.page, sheets->makePng(HeldExceptionSlot(), *job.sheets, job.setup));
  return RunRenderer(job, renderer);
}

void ReleaseLoadedFontCaches() {
  if (const SheetsPlugin* sheets = SheetsIfLoaded()) sheets->releaseFontCaches();
}

}  // namespace dcafft::host
