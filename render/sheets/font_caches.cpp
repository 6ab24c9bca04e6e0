#include "render/sheets/font_caches.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace dcafft::host {

void ReleaseFontCaches() {
  // cairo first: its fonts hold fontconfig's patterns.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace dcafft::host
