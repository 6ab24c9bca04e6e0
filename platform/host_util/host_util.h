// The host utility library: the host's global options, by number.  The
// module reads option 111, the reader's buffer size in kilobytes.  What
// hosts call is declared once, in the installed header.
#pragma once

#include "interface/host_libraries.h"
