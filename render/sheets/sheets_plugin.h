// PDF and PNG drawn by cairo as a shared object of its own,
// libdcafft-sheets.so in the library's private folder (lib/dcafft/): cairo,
// pixman, fontconfig, freetype, libpng and the X libraries cairo links are
// loaded by the first conversion that draws sheets (pdf, pdfa, png) instead
// of by every process that starts.  The layout stays in the library and
// hands the plugin's drawers its pages.  The entry point is one, with C
// linkage; what it hands over are this build's own types (PageDrawer,
// Sink, PageSetup), which the plugin is built with by the same build.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "render/page_layout.h"
#include "render/paper.h"
#include "render/renderers.h"
#include "system/sink.h"

namespace dcafft::host {

// What the plugin offers.  held is the conversion's slot for what a sink
// throws inside cairo's or libpng's callbacks (HeldExceptionSlot() of the
// caller, system/sink.h): the plugin's code has a slot of its own, and
// lends it the caller's for every call of the drawer it makes.
struct SheetsPlugin {
  // True when fontconfig finds the sheets' font, else why not; throws
  // std::bad_alloc where memory ran out.
  bool (*fontAvailable)(std::string* why);
  // PdfDrawer and PngDrawer (sheets.h).
  std::unique_ptr<PageDrawer> (*makePdf)(std::exception_ptr* held, Sink& sink, const std::string& title,
                                         const PageSetup& setup, const std::string& language,
                                         std::optional<int64_t> date);
  std::unique_ptr<PageDrawer> (*makePng)(std::exception_ptr* held, SheetFiles& files, const PageSetup& setup);
  // ReleaseFontCaches (font_caches.h).
  void (*releaseFontCaches)();
};

}  // namespace dcafft::host

extern "C" {
typedef const dcafft::host::SheetsPlugin* (*dcafft_sheets_plugin_fn)(void);
}

// The file, in the private folder beside libdcafft-convert, and the entry
// point's name, which changes with the table: a plugin left from another
// build is refused rather than called wrongly.
#define DCAFFT_SHEETS_PLUGIN_FILE "libdcafft-sheets.so"
#define DCAFFT_SHEETS_PLUGIN_SYMBOL "dcafft_sheets_plugin_1"

namespace dcafft::host {

// The drawers of the plugin, or where the build links them in
// (DCAFFT_LINKED_DRAWERS: the fuzzers) the same drawers linked; null when
// the plugin cannot be loaded, with why ("cannot load PATH: REASON").
// Loaded once for the process (render/plugin_loader.h).
const SheetsPlugin* Sheets(std::string* why);
// The drawers where a conversion loaded them already, else null.
const SheetsPlugin* SheetsIfLoaded();
// The drawers for a conversion to format ("PDF"), their font found; null
// when either is missing, with why ("PDF is not available: cannot load
// PATH: REASON", or the font's absence).
const SheetsPlugin* SheetDrawers(const char* format, std::string* why);
// cairo's and fontconfig's caches released (font_caches.h) where the
// drawers were loaded; nothing is loaded for it.
void ReleaseLoadedFontCaches();

// A plugin's drawer as the layout's: PageRenderer<PluginDrawer>.
class PluginDrawer final : public PageDrawer {
 public:
  explicit PluginDrawer(std::unique_ptr<PageDrawer> drawer) : drawer_(std::move(drawer)) {}
  void Draw(const Page& page) override { drawer_->Draw(page); }
  bool Finish() override { return drawer_->Finish(); }

 private:
  std::unique_ptr<PageDrawer> drawer_;
};
using PluginRenderer = PageRenderer<PluginDrawer>;

}  // namespace dcafft::host
