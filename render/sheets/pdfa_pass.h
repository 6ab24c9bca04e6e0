// The qpdf pass of PDF/A-2b as the renderer calls it: the pass lives in
// libdcafft-pdfa.so (pdfa_plugin.h, pdfa_pass.cpp), which pdfa_loader.cpp
// loads on the first call.
#pragma once

#include <cstdint>
#include <string>

#include "system/sink.h"

namespace dcafft::host {

struct PdfAPass {
  enum Outcome { kDone, kWriteFailed, kNoMemory, kFailed } outcome = kDone;
  std::string reason;  // for kFailed: what qpdf said, or why the pass cannot be loaded
};

// Loads the pass from the private folder beside the library that holds
// this code (lib/dcafft/libdcafft-pdfa.so beside lib/libdcafft-convert.so.0),
// once for the process: the first call loads it, from any number of threads
// at once, and every later one gives the same answer without asking the
// system's loader again; it is never unloaded.  False when it cannot be
// loaded, with why in *why ("PDF/A is not available: cannot load PATH:
// REASON").
bool PdfAPassAvailable(std::string* why);

// Reads the PDF cairo drew from the descriptor drawn, which it closes, and
// writes it to out as PDF/A-2b (pdfa_plugin.h says what the pass adds).
PdfAPass WritePdfA(int drawn, const std::string& language, int64_t seconds, Sink& out);

}  // namespace dcafft::host
