// A sheet's picture as a PNG file: the resolution it was drawn at in a
// pHYs chunk, and 8-bit grey when no pixel has colour.
#pragma once

#include "system/sink.h"

namespace dcafft::host {

// Pixels as cairo's RGB24 image surface holds them: height rows of stride
// bytes, each pixel a native 32-bit word 0xXXRRGGBB (the top byte unused).
struct Rgb24Picture {
  const unsigned char* data;
  int width;
  int height;
  int stride;
};

// Writes picture to sink as a PNG of dpi pixels an inch: grey (colour type
// 0) when every pixel has R = G = B, else RGB; 8 bits a sample, no time or
// text chunks, so the same pixels give the same bytes.  False when the sink
// refused a write or libpng failed.
bool WritePng(const Rgb24Picture& picture, int dpi, Sink& sink);

// The pHYs chunk's pixels a metre for dpi pixels an inch, rounded.
unsigned PixelsPerMetre(int dpi);

}  // namespace dcafft::host
