// Paper sizes and lengths as the command line gives them.
#pragma once

#include <string>

#include "host/renderers.h"

namespace dcafft::host {

// A length: a number with the unit in, mm, cm or pt (inches without one).
// Returns false unless it is one; sets *points.
bool ParseLength(const std::string& text, double* points);

// letter, a4, or WxH in lengths as above ("8.5x11", "210x297mm": a unit
// given only after H holds for W too).  Sides from 1 to 100 inches.
bool ParsePaper(const std::string& text, PageSetup* setup);

}  // namespace dcafft::host
