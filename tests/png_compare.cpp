// Compares two PNG pictures of a page: png_compare A B MAX_MEAN MAX_FAR
// Passes when they have the same size, the mean difference of grey levels
// is at most MAX_MEAN (0 to 255) and at most MAX_FAR per cent of the pixels
// differ by more than half the range.  Anti-aliasing differs from one
// rasteriser to another; a glyph out of place does not pass.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

namespace {

int Grey(const unsigned char* row, int x) {
  const unsigned char* p = row + 4 * x;  // ARGB32 and RGB24: B, G, R, unused, little-endian
  return (p[0] * 11 + p[1] * 59 + p[2] * 30) / 100;
}

cairo_surface_t* Load(const char* path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "png_compare: cannot read %s\n", path);
    std::exit(2);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: png_compare A B MAX_MEAN MAX_FAR_PERCENT\n");
    return 2;
  }
  cairo_surface_t* a = Load(argv[1]);
  cairo_surface_t* b = Load(argv[2]);
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
    std::printf("sizes differ: %dx%d and %dx%d\n", w, h, cairo_image_surface_get_width(b),
                cairo_image_surface_get_height(b));
    return 1;
  }
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  double total = 0;
  long far = 0, ink = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char* ra = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
    const unsigned char* rb = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
    for (int x = 0; x < w; ++x) {
      const int ga = Grey(ra, x), gb = Grey(rb, x);
      const int d = std::abs(ga - gb);
      total += d;
      far += d > 128;
      ink += ga < 128;
    }
  }
  const double mean = total / (double(w) * h);
  const double farPercent = 100.0 * far / (double(w) * h);
  std::printf("%dx%d, mean difference %.3f, %.3f%% of pixels far apart, %ld inked\n", w, h, mean,
              farPercent, ink);
  const bool pass = mean <= std::atof(argv[3]) && farPercent <= std::atof(argv[4]) && ink > 0;
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return pass ? 0 : 1;
}
