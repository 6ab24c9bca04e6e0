/*
 * dcafft/convert.h -- libdcafft-convert, the Final-Form Text converter as a
 * library: what the dcafft command does, for C, C++ and any foreign
 * function interface.
 *
 * OVERVIEW
 *
 *   dcafft_doc *doc;
 *   if (dcafft_open_path(&doc, "memo.fft", NULL) != DCAFFT_OK) {
 *     fprintf(stderr, "%s\n", dcafft_errmsg(doc));   // doc may be NULL: see below
 *     dcafft_close(doc);
 *     return 1;
 *   }
 *   dcafft_convert_options options;
 *   dcafft_convert_options_init(&options);            // text, IBM-037
 *   int status = dcafft_convert(doc, &options, write_to_stdout, NULL);
 *   if (status != DCAFFT_OK) fprintf(stderr, "%s\n", dcafft_errmsg(doc));
 *   dcafft_close(doc);
 *
 * A document handle (dcafft_doc) holds one opened document: a file by path,
 * a descriptor, or a copy of a memory buffer.  It can be identified,
 * described and converted any number of times, each time from the start.
 * dcafft_new makes a handle and dcafft_open_file, dcafft_open_descriptor
 * and dcafft_open_bytes open a document on it, each replacing the one it
 * held; dcafft_open_path, dcafft_open_fd and dcafft_open_memory do both at
 * once.
 * A handle takes the filter module (libdcafft.so.0) the first time it
 * needs it (info, a conversion).  The library loads a module once for the
 * process, per module path, the first time any handle asks for it, and
 * keeps it loaded until the process ends: every handle after shares it,
 * and closing handles unloads nothing.  Identifying needs no module.
 *
 * LIFETIMES
 *
 * Everything the library allocates belongs to a handle or is handed to the
 * caller: strings returned through `char **` are the caller's, released
 * with dcafft_free; strings returned as `const char *` belong to the handle
 * and stay valid until the next call on it or dcafft_close.  Outside the
 * handles the library keeps only what never changes the answer of a call:
 * the code page tables it has built (each built once, shared by every
 * thread), the modules it has loaded (once each, shared likewise) and the
 * list of output files being written, for dcafft_abandon_outputs; cairo
 * and fontconfig, which draw PDF and PNG, keep the fonts they have loaded,
 * until dcafft_release_caches.
 *
 * THREADS
 *
 * Independent handles may be used from any number of threads at once.  One
 * handle is used by one thread at a time; the library does not lock it.
 * Output and progress callbacks are called on the thread that converts.
 *
 * ERRORS
 *
 * Every function that can fail returns a dcafft_status: DCAFFT_OK (0) or a
 * positive code.  The handle then also holds a one-line message that
 * names the reason, as the command prints it (for example "no such file",
 * "cannot read: Input/output error", "unknown code page: IBM-9999"):
 * dcafft_errmsg.  The same failure as data, for programs that choose by it
 * or word it themselves: the system's errno (dcafft_errno) and the output
 * file it concerns (dcafft_errpath).  A failed open leaves the handle to
 * read the message from, and to open again or close.  The shorthand opens
 * set *doc even when they fail, for the same reason; *doc is NULL only
 * when there was no memory for a handle (DCAFFT_ERR_NOMEM) or doc itself
 * is NULL (DCAFFT_ERR_ARGUMENT).
 * dcafft_close accepts NULL.
 *
 * Memory that runs out anywhere in a call, in the library, the filter
 * module or the libraries they use, makes it return DCAFFT_ERR_NOMEM
 * ("out of memory"): no exception leaves the library, and the call keeps
 * nothing it allocated.  A conversion to a file then leaves no file nor
 * temporary file (PNG: as on any failure, the pictures complete before it
 * stay); a conversion to memory hands back NULL.  The handle stays usable,
 * and the same call succeeds once there is memory again.  The exceptions
 * are the libraries' own: fontconfig and cairo may crash when some of
 * their allocations fail, and libxml2 may lose a block when one of its
 * own does, or, when only that one fails, carry on and write an ODT or
 * DOCX that is malformed, the call succeeding (README, "Running out of
 * memory").
 *
 * GROWING
 *
 * Options added from now on come as setters on the handle (dcafft_set_*),
 * as the paper, syncing and replacing do, so that dcafft_convert_options
 * keeps its size and programs built against an older header keep working
 * with a newer library.
 */
#ifndef DCAFFT_CONVERT_H
#define DCAFFT_CONVERT_H

#include <stddef.h>

/* On Windows the library is linked into the program that uses it. */
#if defined(__GNUC__) && !defined(_WIN32)
#define DCAFFT_CONVERT_API __attribute__((visibility("default")))
#else
#define DCAFFT_CONVERT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this library, which is that of the module it ships with. */
#define DCAFFT_CONVERT_VERSION_MAJOR 0
#define DCAFFT_CONVERT_VERSION_MINOR 1
#define DCAFFT_CONVERT_VERSION_PATCH 0

/* "0.1.0": the version of the library actually loaded.  Never fails. */
DCAFFT_CONVERT_API const char *dcafft_version(void);

typedef enum dcafft_status {
  DCAFFT_OK = 0,
  DCAFFT_ERR_ARGUMENT = 1, /* a null pointer, or an option out of range */
  DCAFFT_ERR_NOMEM = 2,    /* memory ran out, in the library or in the module */
  DCAFFT_ERR_MODULE = 3,   /* the filter module cannot be loaded or is incomplete */
  DCAFFT_ERR_OPEN = 4,     /* the document cannot be opened: missing, a directory, unreadable */
  DCAFFT_ERR_READ = 5,     /* reading the document failed part way (an I/O error, it shrank) */
  DCAFFT_ERR_WRITE = 6,    /* the output cannot be written, or the callback asked to stop */
  DCAFFT_ERR_FORMAT = 7,   /* no such output format, or one that cannot be made here (no font
                              to draw with; a format without its plugin in lib/dcafft/:
                              "pdf", "pdfa" and "png" libdcafft-sheets.so, "odt" and "docx"
                              libdcafft-editable.so, "pdfa" libdcafft-pdfa.so too) */
  DCAFFT_ERR_CODEPAGE = 8, /* no such code page, or not a single-byte EBCDIC one */
  DCAFFT_ERR_NOT_FFT = 9,  /* not Final-Form Text, and the options said to refuse it */
  DCAFFT_ERR_EXISTS = 10,  /* the output file exists (and replacing was not asked), or is the
                              document being converted */
  DCAFFT_ERR_STOPPED = 11, /* the conversion was stopped by dcafft_stop */
  DCAFFT_ERR_ABANDONED = 12 /* a conversion to a file after dcafft_abandon_outputs: not written */
} dcafft_status;

/* A short name for a status ("ok", "out of memory", "cannot read", "output
 * exists", ...); "unknown
 * status" for a value not listed.  Never fails; the string is static. */
DCAFFT_CONVERT_API const char *dcafft_status_name(int status);

typedef struct dcafft_doc dcafft_doc;

/* ------------------------------------------------------------------------
 * Opening and closing
 *
 * module_path names the filter module to load; NULL loads libdcafft.so.0
 * from the folder this library was loaded from.  It is loaded when first
 * needed, so a module that cannot be loaded is reported then, as
 * DCAFFT_ERR_MODULE, by dcafft_info_json, a conversion or
 * dcafft_module_build.
 *
 * Opening on a handle first drops the document it held, with what was
 * learnt of it (the identification, the input's SHA-256, the last
 * conversion's outputs); the module and the settings stay: the paper, the
 * syncing, replacing and naming of output files, the progress routine,
 * and a name given by dcafft_set_name.  When an open fails the handle
 * holds no document: what needs one fails with DCAFFT_ERR_ARGUMENT ("no
 * document is open") until an open succeeds.
 * ---------------------------------------------------------------------- */

/* A handle without a document, to open one on; NULL only when memory ran
 * out.  Release it with dcafft_close. */
DCAFFT_CONVERT_API dcafft_doc *dcafft_new(const char *module_path);

/* Opens the file at path on doc ("-" is not special here), naming the
 * document by path unless dcafft_set_name named it.  A pipe or FIFO is
 * read to its end at once into an unlinked temporary file in $TMPDIR
 * (default /tmp).  Returns DCAFFT_OK, or DCAFFT_ERR_OPEN ("no such file",
 * "is a directory", "cannot read: REASON"), DCAFFT_ERR_NOMEM,
 * DCAFFT_ERR_ARGUMENT ("no path"; doc NULL). */
DCAFFT_CONVERT_API int dcafft_open_file(dcafft_doc *doc, const char *path);

/* Opens the document behind the descriptor fd on doc, from its current
 * offset, named "fd" unless dcafft_set_name named it.  The library works
 * on a duplicate of fd (dup), which shares the offset: the caller keeps fd
 * and may close it at once, but should not read or seek it while the
 * handle is used.  A descriptor that cannot seek is read to its end at
 * once into a temporary file.  Returns as dcafft_open_file; DCAFFT_ERR_OPEN
 * ("cannot read: Bad file descriptor") for a descriptor that is not open. */
DCAFFT_CONVERT_API int dcafft_open_descriptor(dcafft_doc *doc, int fd);

/* Opens a copy of size bytes at data on doc (data may be NULL when size is
 * 0), named "memory" unless dcafft_set_name named it; the caller's buffer
 * is not used after the call.  Returns as dcafft_open_file; DCAFFT_ERR_OPEN
 * ("cannot hold the document: REASON") when no anonymous memory file can
 * be made or written, DCAFFT_ERR_ARGUMENT ("no data") for a NULL data of
 * some size. */
DCAFFT_CONVERT_API int dcafft_open_bytes(dcafft_doc *doc, const void *data, size_t size);

/* Shorthand for dcafft_new(module_path) and dcafft_open_file(*doc, path),
 * with the handle in *doc also when opening fails.  Returns as
 * dcafft_open_file, or DCAFFT_ERR_NOMEM (*doc NULL), DCAFFT_ERR_ARGUMENT
 * (doc NULL). */
DCAFFT_CONVERT_API int dcafft_open_path(dcafft_doc **doc, const char *path, const char *module_path);

/* Shorthand for dcafft_new(module_path) and dcafft_open_descriptor(*doc,
 * fd), in the same way.  Returns as dcafft_open_path. */
DCAFFT_CONVERT_API int dcafft_open_fd(dcafft_doc **doc, int fd, const char *module_path);

/* Shorthand for dcafft_new(module_path) and dcafft_open_bytes(*doc, data,
 * size), in the same way.  Returns as dcafft_open_path. */
DCAFFT_CONVERT_API int dcafft_open_memory(dcafft_doc **doc, const void *data, size_t size,
                                          const char *module_path);

/* Releases the handle and everything it holds.  NULL is accepted. */
DCAFFT_CONVERT_API void dcafft_close(dcafft_doc *doc);

/* The status of the last call on doc that can fail (DCAFFT_OK after one that
 * succeeded); DCAFFT_ERR_NOMEM for a NULL doc. */
DCAFFT_CONVERT_API int dcafft_errcode(const dcafft_doc *doc);

/* The message of the last failure on doc, one line without a newline; ""
 * after a call that succeeded; "out of memory" for a NULL doc.  Owned by
 * the handle. */
DCAFFT_CONVERT_API const char *dcafft_errmsg(const dcafft_doc *doc);

/* The system's errno behind the last failure on doc (ENOENT, EIO, ENOSPC,
 * EEXIST...); 0 after a call that succeeded, for a failure no system call
 * made (a bad option, an unknown format, the document refused as its own
 * output) and for a NULL doc.  A program that words its own messages
 * takes the reason from here rather than from dcafft_errmsg. */
DCAFFT_CONVERT_API int dcafft_errno(const dcafft_doc *doc);

/* The path of the output file the last failure on doc concerns, as given
 * (for PNG the picture's): the file that cannot be written
 * (DCAFFT_ERR_WRITE), or is refused (DCAFFT_ERR_EXISTS: dcafft_errno is
 * EEXIST when something is there, 0 when it is the document being
 * converted).  dcafft_errmsg is then this path, ": " and the reason.  ""
 * when the failure concerns the document itself or nothing failed, and for
 * a NULL doc.  Owned by the handle. */
DCAFFT_CONVERT_API const char *dcafft_errpath(const dcafft_doc *doc);

/* Releases a string the library handed to the caller.  NULL is accepted. */
DCAFFT_CONVERT_API void dcafft_free(void *p);

/* Sets the name the document goes by: the "path" of identify's and info's
 * JSON, and by its last component the HTML, PDF, ODT and DOCX title when the options
 * give none.  dcafft_open_file names a document by its path, the others
 * "fd" and "memory" (titled "document"), unless this named it: the name
 * given stays for the documents opened later on doc.  A program that
 * reads standard input might name it "-".  Returns DCAFFT_OK, DCAFFT_ERR_ARGUMENT (name
 * NULL; doc NULL), DCAFFT_ERR_NOMEM. */
DCAFFT_CONVERT_API int dcafft_set_name(dcafft_doc *doc, const char *name);

/* "Mmm dd yyyy hh:mm:ss", when the filter module was built, loading it if
 * it is not loaded yet; "" on failure (DCAFFT_ERR_MODULE or DCAFFT_ERR_NOMEM
 * in dcafft_errcode, the reason in dcafft_errmsg), and for a NULL doc.
 * Owned by the handle. */
DCAFFT_CONVERT_API const char *dcafft_module_build(dcafft_doc *doc);

/* The document's size in bytes (from its opening offset to its end when
 * it was opened), or -1 when no document is open and for a NULL doc.
 * Never fails otherwise. */
DCAFFT_CONVERT_API long long dcafft_size(const dcafft_doc *doc);

/* ------------------------------------------------------------------------
 * What is this file: identify
 * ---------------------------------------------------------------------- */

typedef enum dcafft_verdict {
  DCAFFT_FINAL_FORM_TEXT = 0,
  DCAFFT_EBCDIC_TEXT = 1,       /* EBCDIC text, not Final-Form Text */
  DCAFFT_NOT_FINAL_FORM_TEXT = 2,
  DCAFFT_EMPTY = 3
} dcafft_verdict;

/* "final-form-text", "ebcdic-text", "not-final-form-text", "empty"; NULL
 * for another value. */
DCAFFT_CONVERT_API const char *dcafft_verdict_name(int verdict);

/* The same for people: "Final-Form Text", "EBCDIC text, not Final-Form
 * Text", "not Final-Form Text", "empty"; NULL for another value. */
DCAFFT_CONVERT_API const char *dcafft_verdict_text(int verdict);

/* Looks at the first mebibyte: stores the verdict and the confidence (0 to
 * 1, shown with two decimals in messages) in *verdict and *confidence
 * (either may be NULL).  The first answer is kept for the handle's life:
 * conversions with options.strict ask again.  Returns DCAFFT_OK,
 * DCAFFT_ERR_READ, or DCAFFT_ERR_ARGUMENT for a NULL doc. */
DCAFFT_CONVERT_API int dcafft_identify(dcafft_doc *doc, int *verdict, double *confidence);

/* The same as one JSON object, as `dcafft identify --json` prints it, with
 * path, verdict, confidence and evidence, then the inventory record (format,
 * mimeType, size, mtime, sha256, wellFormed, findingCount, findings, tool),
 * for which the whole document is read once more; the path is the one
 * opened ("fd" and "memory" for the others), or the name given (dcafft_set_name), as
 * UTF-8 with U+FFFD for each byte that is not; a name that is not UTF-8
 * also comes exactly as "pathBytes", its bytes in base64.  *json is the caller's (dcafft_free); NULL
 * on failure.  Returns as dcafft_identify, or DCAFFT_ERR_NOMEM. */
DCAFFT_CONVERT_API int dcafft_identify_json(dcafft_doc *doc, char **json);

/* ------------------------------------------------------------------------
 * What is in it: info
 * ---------------------------------------------------------------------- */

/* One JSON object, as `dcafft info` prints it: path (and pathBytes) as
 * dcafft_identify_json's, size, verdict, pages, lines, words, fonts, tab
 * stops, controls, the module's build and the same inventory record as
 * dcafft_identify_json's.  *json is the
 * caller's (dcafft_free); NULL on failure.  Returns DCAFFT_OK,
 * DCAFFT_ERR_READ, DCAFFT_ERR_NOMEM or DCAFFT_ERR_ARGUMENT. */
DCAFFT_CONVERT_API int dcafft_info_json(dcafft_doc *doc, char **json);

/* ------------------------------------------------------------------------
 * Converting
 * ---------------------------------------------------------------------- */

typedef struct dcafft_convert_options {
  const char *format;   /* "text" (UTF-8 in columns), "html", "trace" (JSON Lines), "pdf",
                           "pdfa" (the same pages as PDF/A-2b, to archive: XMP metadata,
                           an sRGB output intent, a trailer /ID; written once whole, by
                           qpdf in libdcafft-pdfa.so, which the process's first "pdfa"
                           loads from dcafft/ beside this library; without it
                           DCAFFT_ERR_FORMAT, "PDF/A is not available: cannot load PATH:
                           REASON", and nothing written),
                           "png" (one picture per page: dcafft_convert_to_file only;
                           these three on the paper of dcafft_set_page, drawn by cairo in
                           libdcafft-sheets.so, loaded likewise by the first of them,
                           failing as "PDF is not available: ..." without it), "odt" or
                           "docx" (paragraphs to edit, on that paper too, written in
                           libdcafft-editable.so, loaded by the first); NULL: "text" */
  const char *codepage; /* a single-byte EBCDIC code page known to ICU, for the whole document;
                           NULL: the one the document declares where there is one
                           (dcafft_codepage_used), else "IBM-037" */
  unsigned buffer_kb;   /* the module's read buffer in KiB, 1 to 1048576; 0: the module's default */
  const char *title;    /* the title of the HTML page, the PDF, ODT and DOCX; NULL: the
                           file's name, or "document" */
  int strict;           /* nonzero: refuse what identify does not call Final-Form Text */
  int sha256;           /* nonzero: digest the input in the same pass (dcafft_sha256), and
                           each output file as written (dcafft_output_sha256); where
                           no SHA-256 is built in (the web page), DCAFFT_ERR_ARGUMENT */
} dcafft_convert_options;

/* Sets every field to its default.  Never fails. */
DCAFFT_CONVERT_API void dcafft_convert_options_init(dcafft_convert_options *options);

/* The names of the output formats this build makes, in order ("text",
 * "html", "trace", then "pdf", "pdfa", "png", "odt" and "docx" where they are built
 * in: not on Windows nor in the web page), ending with NULL.  Static. */
DCAFFT_CONVERT_API const char *const *dcafft_formats(void);

/* The file name extension of a format (".txt", ".html", ".jsonl", ".pdf", ".png", ".odt",
 * ".docx"), or NULL
 * for an unknown format. */
DCAFFT_CONVERT_API const char *dcafft_format_extension(const char *format);

/* What a format makes, in a few words for people, as the command's help
 * gives it ("UTF-8 text laid out in fixed-pitch columns"); NULL for an
 * unknown format.  Static. */
DCAFFT_CONVERT_API const char *dcafft_format_summary(const char *format);

/* Whether a format's output is UTF-8 text (1: "text", "html", "trace") or
 * bytes (0: "pdf", "pdfa", "png", "odt", "docx"); -1 for an unknown format. */
DCAFFT_CONVERT_API int dcafft_format_is_text(const char *format);

/* Whether a format makes a file per page (1: "png", through
 * dcafft_convert_to_file only) or one output (0); -1 for an unknown
 * format. */
DCAFFT_CONVERT_API int dcafft_format_pages_as_files(const char *format);

/* Receives the output in pieces of up to 64 KiB or so, in order.  Returns 0
 * to go on; anything else stops the conversion with DCAFFT_ERR_WRITE. */
typedef int (*dcafft_write_fn)(void *user, const void *bytes, size_t size);

/* Converts the whole document, from its start, handing the output to
 * write(user, ...).  options NULL takes the defaults.  Returns DCAFFT_OK, or
 * DCAFFT_ERR_FORMAT, DCAFFT_ERR_CODEPAGE, DCAFFT_ERR_ARGUMENT (buffer_kb out
 * of range, NULL doc or write), DCAFFT_ERR_NOT_FFT (strict), DCAFFT_ERR_READ
 * (a read failed: what was written so far is incomplete), DCAFFT_ERR_WRITE
 * (write returned nonzero), DCAFFT_ERR_NOMEM. */
DCAFFT_CONVERT_API int dcafft_convert(dcafft_doc *doc, const dcafft_convert_options *options,
                                      dcafft_write_fn write, void *user);

/* Converts into the file at path, which appears only when complete, with
 * the mode 0666 less the umask: the output goes to a file without a name in
 * path's folder where the system has them (else to a hidden temporary file
 * there, .dcafft-HHHHHHHH-PID-XXXXXX, so that a name of any length the
 * folder allows fits), is flushed to disk (see dcafft_set_sync) and takes
 * its name at the end.  The document being converted is never written
 * over, through whatever name or link path reaches it.  Something already
 * at path (a file of any kind, a dangling symbolic link) is refused, in the
 * same step that names the file, unless dcafft_set_replace asked to replace
 * it.  On failure nothing is left at path that was not there before, and
 * no temporary file remains; temporary files that processes of this
 * machine left when killed are removed from the folder.  PNG makes a
 * picture per page in the same way, named by path less its extension and
 * "-1.png", "-2.png"... (dcafft_output_files tells how many; see also
 * dcafft_set_pictures); none is
 * made after the first that fails or is refused, and the pictures complete
 * before it stay.  Returns as dcafft_convert, with DCAFFT_ERR_EXISTS ("PATH:
 * exists", "PATH: is the document being converted"; PATH the picture's
 * for PNG), DCAFFT_ERR_WRITE ("PATH: cannot write: REASON") when a file
 * cannot be made, written or named, DCAFFT_ERR_ABANDONED ("PATH: not
 * written: the process's outputs are abandoned") after
 * dcafft_abandon_outputs. */
DCAFFT_CONVERT_API int dcafft_convert_to_file(dcafft_doc *doc, const dcafft_convert_options *options,
                                              const char *path);

/* Converts into a buffer of the library's: *output holds *size bytes and a
 * terminating NUL, and is the caller's (dcafft_free); NULL and 0 on
 * failure.  Returns as dcafft_convert. */
DCAFFT_CONVERT_API int dcafft_convert_to_memory(dcafft_doc *doc, const dcafft_convert_options *options,
                                                char **output, size_t *size);

/* How dcafft_convert_to_file puts its files on the disk. */
typedef enum dcafft_sync {
  DCAFFT_SYNC_EACH = 0, /* each file is flushed to the disk before it takes its name (the default) */
  DCAFFT_SYNC_LATER = 1 /* each file takes its name unflushed: complete for every other
                           process at once, and on the disk once the caller has flushed
                           the file system (syncfs, sync): one wait for a batch, not one
                           a file */
} dcafft_sync;

/* Sets how later conversions to files on doc are flushed.  Returns
 * DCAFFT_OK, or DCAFFT_ERR_ARGUMENT (another value; doc NULL). */
DCAFFT_CONVERT_API int dcafft_set_sync(dcafft_doc *doc, int sync);

/* What dcafft_convert_to_file does with a file already at its path. */
typedef enum dcafft_replace {
  DCAFFT_REPLACE_NEVER = 0,   /* it is refused (DCAFFT_ERR_EXISTS), the default */
  DCAFFT_REPLACE_EXISTING = 1 /* it is replaced, in one step: every other process sees the
                                 old file or the new one, never neither; the document
                                 being converted is refused all the same */
} dcafft_replace;

/* Sets what later conversions to files on doc do with existing files.
 * Returns DCAFFT_OK, or DCAFFT_ERR_ARGUMENT (another value; doc NULL). */
DCAFFT_CONVERT_API int dcafft_set_replace(dcafft_doc *doc, int replace);

/* How dcafft_convert_to_file names PNG's pictures. */
typedef enum dcafft_pictures {
  DCAFFT_PICTURES_NUMBERED = 0,      /* path less its extension and "-1.png", "-2.png"... (the
                                        default) */
  DCAFFT_PICTURES_NAMED_WHEN_ONE = 1 /* the same, but the picture of a document of one page
                                        then takes path itself: made as "-1.png" and renamed
                                        when the conversion ends, refused or replaced as any
                                        output (dcafft_set_replace; "PATH: exists" with PATH
                                        path), the "-1.png" picture staying if it is refused */
} dcafft_pictures;

/* Sets how later conversions to PNG files on doc name their pictures.
 * Returns DCAFFT_OK, or DCAFFT_ERR_ARGUMENT (another value; doc NULL). */
DCAFFT_CONVERT_API int dcafft_set_pictures(dcafft_doc *doc, int pictures);

/* The paper that HTML, PDF and PNG lay out their pages on, and ODT and DOCX
 * set for theirs. */
typedef struct dcafft_page_options {
  double width, height; /* in points (1/72 inch): 612 x 792, letter paper */
  double margin;        /* on every side, in points: 72; under half of the shorter side */
  unsigned dpi;         /* PNG's pixels per inch: 150; 10 to 1200, the pictures at most
                           30000 pixels on a side */
} dcafft_page_options;

/* Sets every field to its default.  Never fails. */
DCAFFT_CONVERT_API void dcafft_page_options_init(dcafft_page_options *page);

/* Sets the paper of later conversions on doc; page NULL: the defaults.
 * Returns DCAFFT_OK, or DCAFFT_ERR_ARGUMENT ("the margins leave no room on
 * the paper", ...: nothing is changed; doc NULL). */
DCAFFT_CONVERT_API int dcafft_set_page(dcafft_doc *doc, const dcafft_page_options *page);

/* Sets the language later conversions on doc name for the document's text
 * (the PDF's /Lang, the HTML page's, the ODT and DOCX default style's), as
 * a BCP 47 tag ("en", "de-CH"); NULL or "": the
 * language of the code page's country where it has one ("de" for IBM-273
 * and IBM-1141, "fr" for IBM-297 and IBM-1147, and so for 280, 284, 285
 * and 871), else "en".  Returns DCAFFT_OK, or DCAFFT_ERR_ARGUMENT ("not a
 * language tag ...": nothing is changed; doc NULL). */
DCAFFT_CONVERT_API int dcafft_set_language(dcafft_doc *doc, const char *language);

/* Sets how later "text" conversions on doc lay out the text (the other
 * formats ignore it).  reflow 0 and width 0, the default: in the document's
 * fixed-pitch columns, line for line.  reflow nonzero: one paragraph a
 * line, the lines a carrier return (0x0D) joins made one (a syllable
 * hyphen that ended such a line removed and its word joined), a tab as a
 * tab, an empty line for a blank line, a form feed after a page end, as
 * "odt" and "docx" make the paragraphs.  width 10 or more: reflowed too,
 * and each paragraph's words, one blank between two, wrapped into lines of
 * at most width characters; a word longer than width stands alone on its
 * line, never split.  Returns DCAFFT_OK, or DCAFFT_ERR_ARGUMENT (width
 * 1 to 9: nothing is changed; doc NULL). */
DCAFFT_CONVERT_API int dcafft_set_reflow(dcafft_doc *doc, int reflow, unsigned width);

/* Removes the hidden temporary file of every conversion to a file under
 * way in this process (a file without a name vanishes with the process),
 * and from then on lets none be made or take its name, so that a program
 * ending on a signal (SIGINT, SIGTERM...) leaves nothing half written
 * behind.  Call it just before the process ends, from
 * a thread of the program's own that waits for the signals (sigwait), not
 * from an asynchronous signal handler: it takes a lock, and waits for the
 * conversions that are naming a file at that moment (a file named then is
 * complete).  From then on, for the rest of the process, a conversion to a
 * file (dcafft_convert_to_file, PNG's pictures) fails with
 * DCAFFT_ERR_ABANDONED: at once when it begins later, when it would name
 * its file when it was under way; nothing of it is left.  No thread waits
 * for ever.  Conversions to a callback or to memory go on as before.
 * Never fails. */
DCAFFT_CONVERT_API void dcafft_abandon_outputs(void);

/* Releases what conversions keep for the rest of the process outside the
 * handles: the fonts PDF and PNG are drawn in, which cairo and fontconfig
 * cache, and fontconfig's configuration, where a conversion drew (loading
 * nothing else), so that a leak checker run as
 * the process ends (valgrind, LeakSanitizer) finds nothing of theirs
 * (fontconfig holds its patterns' values by offsets, not pointers, which
 * such a checker takes for lost).  Call it only as the process ends,
 * after the last conversion, with no thread converting and nothing else
 * in the process using cairo or fontconfig: the caches are the whole
 * process's, and a cairo object still alive that holds a font makes cairo
 * stop the process (an assertion).  A conversion after it works, caching
 * anew.
 * Does nothing in a build without PDF and PNG.  Never fails. */
DCAFFT_CONVERT_API void dcafft_release_caches(void);

/* Told during a conversion on doc, each time a piece of the document has
 * been read and each time a piece of output has been handed over (ODT and
 * DOCX hand theirs over at the end): the bytes of the document read so far
 * (the module reads ahead of what it has converted) and the document's
 * size.  For progress bars; it must not call back into doc. */
typedef void (*dcafft_progress_fn)(void *user, long long done, long long total);

/* Sets the progress routine of later conversions on doc; NULL for none,
 * the default.  Returns DCAFFT_OK, or DCAFFT_ERR_ARGUMENT for a NULL doc. */
DCAFFT_CONVERT_API int dcafft_set_progress(dcafft_doc *doc, dcafft_progress_fn progress, void *user);

/* Asks the conversion under way on doc to end after the piece of output
 * being handed over: it returns DCAFFT_ERR_STOPPED ("stopped") and, to a
 * file, leaves nothing behind, as any failure.  The one call the progress
 * routine may make on doc, and safe from any thread; a conversion that
 * begins later starts afresh.  A program that checks for signals in its
 * progress routine stops a long conversion this way.  Never fails; NULL is
 * accepted. */
DCAFFT_CONVERT_API void dcafft_stop(dcafft_doc *doc);

/* The bytes the last conversion on doc wrote, all pictures together for
 * PNG, also when it failed part way; -1 for a NULL doc. */
DCAFFT_CONVERT_API long long dcafft_output_size(const dcafft_doc *doc);

/* The files the last dcafft_convert_to_file on doc made: 1, or the number
 * of pictures for PNG; 0 after a failure (but for the pictures complete
 * so far) and after other conversions; -1 for a NULL doc. */
DCAFFT_CONVERT_API int dcafft_output_files(const dcafft_doc *doc);

/* The path of the i-th of those files (0 <= i < dcafft_output_files), as
 * given, or for PNG the picture's; "" for an i out of range or a NULL doc.
 * Owned by the handle. */
DCAFFT_CONVERT_API const char *dcafft_output_path(const dcafft_doc *doc, int i);

/* The bytes in the i-th of those files; -1 for an i out of range or a NULL
 * doc. */
DCAFFT_CONVERT_API long long dcafft_output_file_size(const dcafft_doc *doc, int i);

/* The SHA-256 of the bytes written to the i-th of those files, 64
 * lowercase hexadecimal digits, when the conversion had options.sha256
 * set; else "", and "" for an i out of range or a NULL doc.  Owned by the
 * handle. */
DCAFFT_CONVERT_API const char *dcafft_output_sha256(const dcafft_doc *doc, int i);

/* ------------------------------------------------------------------------
 * Code pages
 * ---------------------------------------------------------------------- */

/* The code pages options.codepage takes, every single-byte EBCDIC one this
 * build knows, by canonical name, ending with NULL.  Made on the first call
 * and static from then on; NULL when memory ran out. */
DCAFFT_CONVERT_API const char *const *dcafft_codepages(void);

/* Whether options.codepage may name name: DCAFFT_OK, or
 * DCAFFT_ERR_CODEPAGE with the message a conversion would give ("unknown
 * code page: IBM-9999", "UTF-8 is not a single-byte EBCDIC code page...")
 * in *why, the caller's (dcafft_free); why may be NULL, and *why is NULL
 * on success.  DCAFFT_ERR_ARGUMENT for a NULL name, DCAFFT_ERR_NOMEM.  No
 * document or module is needed. */
DCAFFT_CONVERT_API int dcafft_check_codepage(const char *name, char **why);

/* The code page the last conversion on doc read the text in: options.codepage
 * where it named one; else the page the document declares in its
 * character-set control (its first declaration; a later one is followed
 * from where it stands) where this build has it, as "IBM-273"; else
 * "IBM-037".  "" before any conversion, or for a NULL doc.  Owned by the
 * handle, valid until the next conversion. */
DCAFFT_CONVERT_API const char *dcafft_codepage_used(const dcafft_doc *doc);

/* The code page identifier the document declares first (273 for IBM-273),
 * as the last conversion on doc met it, whether followed or not; 0 for none
 * (or a NULL doc). */
DCAFFT_CONVERT_API unsigned dcafft_codepage_declared(const dcafft_doc *doc);

/* The first code page the document declared that this build does not have,
 * as the last conversion on doc met it without options.codepage: its text
 * stayed in the page before (dcafft_codepage_used); 0 for none. */
DCAFFT_CONVERT_API unsigned dcafft_codepage_unavailable(const dcafft_doc *doc);

/* The other names the code page called name answers to, ending with NULL;
 * NULL for a name that is not one of dcafft_codepages().  Static. */
DCAFFT_CONVERT_API const char *const *dcafft_codepage_aliases(const char *name);

/* The SHA-256 of the whole input, 64 lowercase hexadecimal digits, from the
 * last dcafft_digest, or the last conversion on doc that had options.sha256
 * set and succeeded (the bytes the module did not read are digested after
 * it stops); "" when there was none, or a later conversion or digest failed
 * or a conversion did not ask.  Owned by the handle; "" for a NULL doc. */
DCAFFT_CONVERT_API const char *dcafft_sha256(const dcafft_doc *doc);

/* Digests the whole document, from its opening offset to its end, without
 * converting it; dcafft_sha256 then answers it.  Returns DCAFFT_OK,
 * DCAFFT_ERR_READ ("cannot read: REASON"), DCAFFT_ERR_NOMEM, or
 * DCAFFT_ERR_ARGUMENT (doc NULL; where no SHA-256 is built in, the web
 * page). */
DCAFFT_CONVERT_API int dcafft_digest(dcafft_doc *doc);

#ifdef __cplusplus
}
#endif

#endif /* DCAFFT_CONVERT_H */
