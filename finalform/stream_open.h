// Beginning a document: what VwStreamOpen and VwStreamSection do.
#pragma once

#include "finalform/filter_proc.h"

namespace dcafft {

// Fills the host's file-information record (at least 36 bytes; bytes 8 to 11
// and from 36 on are left alone), makes file the instance's reader and sets
// the state block to its opening values.  Reads no byte and calls no routine.
void OpenDocument(FilterProc* proc, LocalFile* file, void* fileInfo);

// Makes file the instance's reader and announces the one section:
// SoSectionStart(0, 0, 0), then SoCharSet of the document's character set.
void StartSection(FilterProc* proc, LocalFile* file);

}  // namespace dcafft
