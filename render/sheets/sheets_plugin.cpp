// libdcafft-sheets.so's entry point: the drawers of sheets.h, each call
// made with the caller's held-exception slot.
#include "render/sheets/sheets_plugin.h"

#include <optional>
#include <utility>

#include "render/plugin_lending.h"
#include "render/sheets/font_caches.h"
#include "render/sheets/sheets.h"

namespace dcafft::host {
namespace {

// Wraps a drawer so that its construction, its calls and its destruction each run while held_ is
// lent, the guard in each body covering just that scope. held must outlive the object, as the
// destructor lends it too.
template <typename Drawer>
class Lending final : public PageDrawer {
 public:
  template <typename... Args>
  explicit Lending(std::exception_ptr* held, Args&&... args) : held_(held) {
    LentHeldSlot lent(held_);
    // Built in the body, after the slot is lent; a plain member would be constructed before it.
    drawer_.emplace(std::forward<Args>(args)...);
  }
  ~Lending() override {
    LentHeldSlot lent(held_);  // cairo may still write as its surface goes
    // Destroyed by hand, since members go after the body, when the lending is over.
    drawer_.reset();
  }
  void Draw(const Page& page) override {
    LentHeldSlot lent(held_);
    drawer_->Draw(page);
  }
  bool Finish() override {
    LentHeldSlot lent(held_);
    return drawer_->Finish();
  }

 private:
  std::exception_ptr* const held_;
  std::optional<Drawer> drawer_;
};

std::unique_ptr<PageDrawer> MakePdf(std::exception_ptr* held, Sink& sink, const std::string& title,
                                    const PageSetup& setup, const std::string& language,
                                    std::optional<int64_t> date) {
  return std::make_unique<Lending<PdfDrawer>>(held, sink, title, setup, language, date);
}

std::unique_ptr<PageDrawer> MakePng(std::exception_ptr* held, SheetFiles& files, const PageSetup& setup) {
  return std::make_unique<Lending<PngDrawer>>(held, files, setup);
}

// Filled by position, so the order must be that of SheetsPlugin's fields.
constexpr SheetsPlugin kSheets{SheetFontAvailable, MakePdf, MakePng, ReleaseFontCaches};

}  // namespace
}  // namespace dcafft::host

// Exported and unmangled, so that it can be found under DCAFFT_SHEETS_PLUGIN_SYMBOL.
extern "C" __attribute__((visibility("default"))) const dcafft::host::SheetsPlugin* dcafft_sheets_plugin_1(void) {
  return &dcafft::host::kSheets;
}
