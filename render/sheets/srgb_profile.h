// The sRGB ICC profile (version 2) of the PDF/A output intent, compiled in
// from Debian's icc-profiles-free at build time, so that nothing needs to be
// found where the program runs.
#pragma once

#include <cstddef>

namespace dcafft::host {

extern const unsigned char kSrgbProfile[];
extern const size_t kSrgbProfileSize;

}  // namespace dcafft::host
