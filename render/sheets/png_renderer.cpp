/*
 * Draws each sheet on a cairo image surface of its own and writes it out as a PNG. SheetDrawer
 * calls BeginSheet and EndSheet in turn, so one picture at a time is held in memory. A failure
 * clears ok_ for good: later sheets get no surface and Finish returns false.
 */
#include <cairo.h>

#include <cmath>
#include <new>

#include "render/sheets/png_file.h"
#include "render/sheets/sheets.h"

namespace dcafft::host {

struct PngDrawer::Picture {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

PngDrawer::PngDrawer(SheetFiles& files, const PageSetup& setup)
    : SheetDrawer(setup), files_(files), picture_(std::make_unique<Picture>()) {}

PngDrawer::~PngDrawer() { Release(); }

// Leaves both pointers null, so the destructor can call it again after EndSheet.
void PngDrawer::Release() {
  if (picture_->cr != nullptr) cairo_destroy(picture_->cr);
  if (picture_->surface != nullptr) cairo_surface_destroy(picture_->surface);
  *picture_ = Picture{};
}

cairo_t* PngDrawer::BeginSheet() {
  ++sheet_;
  if (!ok_) return nullptr;  // a picture failed: the document has failed
  // Page sizes are in points, 72 an inch: at 150 dpi a width of 612 gives 1275 pixels.
  const double scale = setup_.dpi / 72.0;
  picture_->surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(setup_.width * scale)),
      static_cast<int>(std::lround(setup_.height * scale)));
  picture_->cr = cairo_create(picture_->surface);
  // A failed surface yields a context in error, so this one check covers both.
  if (const cairo_status_t status = cairo_status(picture_->cr); status != CAIRO_STATUS_SUCCESS) {
    ok_ = false;
    Release();
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return nullptr;
  }
  cairo_set_source_rgb(picture_->cr, 1, 1, 1);
  cairo_paint(picture_->cr);
  cairo_set_source_rgb(picture_->cr, 0, 0, 0);
  cairo_scale(picture_->cr, scale, scale);
  return picture_->cr;
}

void PngDrawer::EndSheet() {
  if (picture_->surface == nullptr) return;
  cairo_surface_flush(picture_->surface);
  const Rgb24Picture pixels{cairo_image_surface_get_data(picture_->surface),
                            cairo_image_surface_get_width(picture_->surface),
                            cairo_image_surface_get_height(picture_->surface),
                            cairo_image_surface_get_stride(picture_->surface)};
  Sink* sink = files_.Open(sheet_);
  bool written = false;
  try {
    written = sink != nullptr && WritePng(pixels, setup_.dpi, *sink);
  } catch (...) {
    Release();  // the picture's file, unnamed, goes with the conversion
    throw;
  }
  // Close comes first so that it runs even after a failed write.
  ok_ = files_.Close(sheet_) && written && ok_;
  Release();
}

bool PngDrawer::Finish() {
  // This may still write the last sheet, so ok_ is read after it.
  EndSheets();
  return ok_;
}

}  // namespace dcafft::host
