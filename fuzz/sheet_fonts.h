// cairo and fontconfig keep the fonts and fontconfig's configuration for
// the process, fontconfig's values held by offsets that LeakSanitizer
// takes for lost.  A fuzzer that draws sheets makes them before the first
// input and unwatched, since libFuzzer's leak check after an input would
// take them for the input's; holds the sheets' two faces, so that cairo
// never drops one and makes it again during an input; and releases
// everything at exit, so that nothing of either library is suppressed.
#pragma once

#include <cairo.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#include <sanitizer/lsan_interface.h>
#define DCAFFT_FUZZ_LSAN 1
#endif
#endif

#include "render/sheets/font_caches.h"
#include "render/sheets/sheets.h"

namespace dcafft::fuzz {

inline cairo_font_face_t* heldFaces[2] = {};

inline void ReleaseSheetFontsAtExit() {
  for (cairo_font_face_t* face : heldFaces) cairo_font_face_destroy(face);
  host::ReleaseFontCaches();
}

// For LLVMFuzzerInitialize.
inline void MakeSheetFontsFirst() {
#if DCAFFT_FUZZ_LSAN
  __lsan_disable();
#endif
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(surface);
  const cairo_font_weight_t weights[] = {CAIRO_FONT_WEIGHT_NORMAL, CAIRO_FONT_WEIGHT_BOLD};
  for (int i = 0; i < 2; ++i) {
    heldFaces[i] = cairo_toy_font_face_create(host::kSheetFamily, CAIRO_FONT_SLANT_NORMAL, weights[i]);
    cairo_set_font_face(cr, heldFaces[i]);
    cairo_set_font_size(cr, 12);
    cairo_show_text(cr, "x");
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
#if DCAFFT_FUZZ_LSAN
  __lsan_enable();
#endif
  std::atexit(ReleaseSheetFontsAtExit);
}

}  // namespace dcafft::fuzz
