// The PDF/A pass as a shared object of its own, libdcafft-pdfa.so in the
// library's private folder (lib/dcafft/): qpdf, and the TLS, crypto and
// JPEG libraries it links, are loaded by the first PDF/A conversion of a
// process instead of by every process that starts.  Its one entry point
// takes plain arguments only, so that no C++ type, allocation or exception
// crosses between the two objects.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Receives the PDF/A in pieces of about 64 KiB, in order; returns
// DCAFFT_PDFA_WRITE_ON to go on, anything else to refuse the piece (nothing
// more is handed over): DCAFFT_PDFA_WRITE_NO_MEMORY where memory ran out.
typedef int (*dcafft_pdfa_write_fn)(void* user, const void* bytes, size_t size);

enum { DCAFFT_PDFA_WRITE_ON = 0, DCAFFT_PDFA_WRITE_REFUSED = 1, DCAFFT_PDFA_WRITE_NO_MEMORY = 2 };

enum {
  DCAFFT_PDFA_DONE = 0,
  DCAFFT_PDFA_WRITE_FAILED = 1,  // write refused a piece
  DCAFFT_PDFA_NO_MEMORY = 2,
  DCAFFT_PDFA_FAILED = 3  // qpdf could not read or write the file: reason says why
};

typedef struct dcafft_pdfa_failure {
  char reason[1024];  // for DCAFFT_PDFA_FAILED, one line, cut to fit; always NUL-terminated
} dcafft_pdfa_failure;

// Reads the PDF cairo drew from the descriptor drawn, which it closes in
// every case, and hands it to write(user, ...) as PDF/A-2b: XMP metadata,
// the sRGB output intent, each CID font's map, dated seconds since 1970 in
// UTC, the catalog naming language (none when empty), a trailer /ID
// digested from the content.  Returns a DCAFFT_PDFA_* outcome.
typedef int (*dcafft_pdfa_pass_fn)(int drawn, const char* language, int64_t seconds, dcafft_pdfa_write_fn write,
                                   void* user, dcafft_pdfa_failure* failure);

}  // extern "C"

// The file, in the private folder beside libdcafft-convert, and the entry
// point's name, which changes with its arguments: a pass left from another
// build is refused rather than called wrongly.
#define DCAFFT_PDFA_PLUGIN_FILE "libdcafft-pdfa.so"
#define DCAFFT_PDFA_PASS_SYMBOL "dcafft_pdfa_pass_1"
