// What cairo and fontconfig keep for the life of the process, released at
// its end.
#pragma once

namespace dcafft::host {

// Empties cairo's caches (the fonts selected, matched and loaded, its
// pools) and ends fontconfig's configuration, so that a leak checker at
// exit (LeakSanitizer, valgrind) finds nothing of theirs: fontconfig holds
// its patterns' values by offsets, not pointers, which a checker takes
// for lost blocks.  Call it as the process ends, once every sheet is
// drawn and no other thread draws, in a program where nothing else uses
// cairo.  A cairo context or unfinished surface still alive holds a font,
// and cairo stops the process on it (the assertion `live_entries == 0' in
// _cairo_hash_table_destroy): one of ours not destroyed shows so.  Both
// libraries start afresh if used again.
void ReleaseFontCaches();

}  // namespace dcafft::host
