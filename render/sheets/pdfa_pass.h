// The qpdf pass of PDF/A-2b, apart from the renderer: qpdf 11.3's headers
// do not build as C++20 with clang 14 (a vector of a type not yet
// complete), so this one file is built as C++17 (render/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "system/sink.h"

namespace dcafft::host {

struct PdfAPass {
  enum Outcome { kDone, kWriteFailed, kNoMemory, kFailed } outcome = kDone;
  std::string reason;  // for kFailed: what qpdf said
};

// Reads the PDF cairo drew from drawn, which it closes, and writes it to
// out as PDF/A-2b: XMP metadata, the sRGB output intent, each CID font's
// map, dated seconds since 1970 in UTC, the catalog naming language (none
// when empty), a trailer /ID digested from the content.
PdfAPass WritePdfA(FILE* drawn, const std::string& language, int64_t seconds, Sink& out);

}  // namespace dcafft::host
