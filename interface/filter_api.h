/*
 * filter_api.h -- the binary interface of the Final-Form Text filter module.
 *
 * A host loads libdcafft.so (dcafft.dll on Windows), asks VwGetRtns for the
 * table of entry points and then drives one document at a time through a
 * filter instance:
 *
 *   VwAllocProc, VwSetUser            create an instance, set its user values
 *   VwLocalUp                         put the module's reader over a HostFile
 *   VwSetSoRtn (per routine)          register output routines, after VwLocalUp
 *   VwStreamOpen, VwStreamSection     begin the document
 *   VwStreamRead until it returns -1  one chunk per call
 *   VwLocalDown, VwFreeProc           release the reader, then the instance
 *
 * Between two reads the host may call VwStreamTell and VwGetData to keep a
 * point to resume at, and later VwSetData and VwStreamSeek to return there.
 *
 * The module calls the host's output routines synchronously from inside
 * VwStreamSection and VwStreamRead only.  Every routine receives its own
 * arguments followed by user1 and user2.  Only the answer of SoBreak is read.
 *
 * Integers are native little-endian; 16-bit arguments count by their low 16
 * bits.  Stream entry points return 0 for success and -1 for failure or the
 * end of the data.  This header compiles as C and as C++.
 */
#ifndef DCAFFT_FILTER_API_H
#define DCAFFT_FILTER_API_H

#include <stdint.h>

/* Entry points use the platform's standard calling convention: __stdcall on
   32-bit Windows, the one convention elsewhere.  On Windows the module's
   exports come from its .def file, made from interface/exports.txt. */
#if defined(_WIN32) && defined(__i386__)
#define VW_API __attribute__((stdcall))
#elif defined(_WIN32)
#define VW_API
#elif defined(DCAFFT_BUILDING_MODULE)
#define VW_API __attribute__((visibility("default")))
#else
#define VW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Handles
 * ---------------------------------------------------------------------- */

typedef struct FilterProc FilterProc; /* a filter instance; opaque to hosts */
typedef struct LocalFile LocalFile;   /* the module's reader; opaque to hosts */

/* A generic routine address.  Hosts cast their routines to it when they
   register them and the module casts it back to the routine's own type. */
typedef void (*SoRoutine)(void);

/* ------------------------------------------------------------------------
 * The host's file object
 *
 * A host embeds HostFile as the first member of its own object and casts back
 * inside the operations.  Each operation receives the object first.  Slots 0,
 * 2 and 6 are never called.  The module relies on exactly this:
 *   read    0 on success, storing how many bytes it delivered (0 at the end
 *           of the data); any other result is taken for the end of the data.
 *   seek    origin is always 0 (from the start); 0 on success.
 *   tell    stores the offset of the next read; the result is ignored.
 *   query   called as query(file, 24, 0): 0 selects seek64/tell64 for the
 *           positioning done before each read, anything else seek/tell.
 *   seek64, tell64  as seek and tell; their results are ignored.
 * ---------------------------------------------------------------------- */

typedef struct HostFile HostFile;
struct HostFile {
  void* slot0;                                                         /* never called */
  int32_t (*read)(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered);
  void* slot2;                                                         /* never called */
  int32_t (*seek)(HostFile* file, uint16_t origin, uint32_t offset);
  int32_t (*tell)(HostFile* file, uint32_t* offset);
  int32_t (*query)(HostFile* file, uint32_t what, uint32_t arg);
  void* slot6;                                                         /* never called */
  int32_t (*seek64)(HostFile* file, uint16_t origin, uint64_t offset);
  int32_t (*tell64)(HostFile* file, uint64_t* offset);
};

#define VW_QUERY_POSITIONING 24u /* the one query the module asks */
#define VW_SEEK_FROM_START 0u    /* the one seek origin the module uses */

/* ------------------------------------------------------------------------
 * Records handed to the host
 * ---------------------------------------------------------------------- */

/* Filled by VwStreamOpen.  Bytes 8 to 11 and everything past byte 35 are
   left as the host put them. */
typedef struct FileInfo {
  uint32_t typeId;    /* 120 */
  uint32_t charSet;   /* VW_CHARSET_DOCUMENT */
  uint32_t hostOwned; /* not written by the module */
  char name[24];      /* "IBM DCA/Final Form Text", NUL-terminated */
} FileInfo;

/* Handed by address to SoTabStop; valid only during that call. */
typedef struct TabStopDef {
  int32_t kind;         /* 1, 2, 3, or 4 (aligned on alignChar) */
  int32_t alignChar;    /* kind 4: '.', ',' or ':' (ASCII); otherwise 0 */
  int32_t leader;       /* always ' ' (ASCII) */
  int32_t stopPosition; /* twips, signed */
} TabStopDef;

#define VW_PROC_DATA_SIZE 216u /* bytes copied by VwGetData and VwSetData */

/* ------------------------------------------------------------------------
 * Output routines
 *
 * Numbers accepted by VwSetSoRtn are 1 to 118 and 121 to 123; only the eleven
 * below are ever called.  Registering under SO_TABSTOP_ALSO sets SO_TABSTOP
 * as well.
 * ---------------------------------------------------------------------- */

enum SoRoutineNumber {
  SO_CHAR = 1,          /* a document byte, a blank (0x40) or 0x7C */
  SO_SPECIAL = 2,       /* a special mark: VW_SPECIAL_* */
  SO_FONTSIZE = 3,      /* always right after SO_FONTID */
  SO_TABSTOP = 4,       /* one stop of a list framed by SoFormat 21 and 23 */
  SO_BREAK = 5,         /* a carrier return or the end of the data */
  SO_SECTIONSTART = 18, /* the document's one section begins */
  SO_DATAEND = 20,      /* the data ended while restoring the tab stops */
  SO_FONTID = 31,       /* always right before SO_FONTSIZE */
  SO_SPACING = 33,      /* line spacing in twips */
  SO_CHARSET = 90,      /* VW_CHARSET_* */
  SO_FORMAT = 99,       /* paragraph and character formatting: VW_FORMAT_* */
  SO_TABSTOP_ALSO = 121 /* registers SO_TABSTOP too */
};

#define SO_ROUTINE_COUNT 121 /* entries of the routine table */

typedef void (*SoCharRoutine)(uint16_t code, void* user1, void* user2);
typedef void (*SoSpecialRoutine)(uint16_t code, void* user1, void* user2);
typedef void (*SoFontSizeRoutine)(uint16_t size, void* user1, void* user2);
typedef void (*SoTabStopRoutine)(const TabStopDef* def, void* user1, void* user2);
/* Answer 1 to a kind-1 break to stop the read; every other answer goes on. */
typedef uint16_t (*SoBreakRoutine)(uint16_t kind, int32_t zero, void* user1, void* user2);
typedef void (*SoSectionStartRoutine)(int32_t a, int32_t b, int32_t c, void* user1, void* user2);
typedef void (*SoDataEndRoutine)(uint16_t value, void* user1, void* user2);
typedef void (*SoFontIdRoutine)(uint16_t font, void* user1, void* user2);
typedef void (*SoSpacingRoutine)(uint16_t three, int32_t twips, int32_t zero1, int32_t zero2,
                                 void* user1, void* user2);
typedef void (*SoCharSetRoutine)(uint32_t set, void* user1, void* user2);
typedef void (*SoFormatRoutine)(int32_t kind, int32_t a, int32_t b, int32_t c, void* user1,
                                void* user2);

/* SoBreak kinds; answer SO_BREAK_STOP to a carrier return to end the read. */
#define SO_BREAK_CARRIER_RETURN 1u
#define SO_BREAK_END_OF_DATA 2u
#define SO_BREAK_STOP 1u

/* SoSpecial codes. */
#define VW_SPECIAL_TAB 1u          /* a tab, or an indent tab after text */
#define VW_SPECIAL_MARK_CA 3u      /* byte 0xCA */
#define VW_SPECIAL_LINE_END 4u     /* byte 0x3A: a line end with a mark */
#define VW_SPECIAL_MARK_41 6u      /* byte 0x41 */
#define VW_SPECIAL_MARK_60 7u      /* byte 0x60 */
#define VW_SPECIAL_CONTROL_D447 8u /* control 2B D4 47 */
#define VW_SPECIAL_CONTROL_D988 9u /* control 2B D9 88 */
#define VW_SPECIAL_CONTROL_D989 10u /* control 2B D9 89 */

/* SoCharSet identifiers. */
#define VW_CHARSET_DOCUMENT 0x40250100u /* the document's EBCDIC set */
#define VW_CHARSET_MARKS 0x30100u       /* only around marks 3, 6 and 7 */

/* SoFormat kinds and their arguments (a, b, c). */
#define VW_FORMAT_ATTRIBUTE 8   /* a: VW_ATTR_*, b: 1 on / 0 off */
#define VW_FORMAT_ALIGNMENT 12  /* a: VW_ALIGN_* */
#define VW_FORMAT_INDENTS 13    /* a: left indent, c: first-line indent (twips) */
#define VW_FORMAT_TABS_BEGIN 21 /* a tab-stop list begins */
#define VW_FORMAT_TABS_END 23   /* the tab-stop list ends */

#define VW_ATTR_2 2            /* controls 2B D1 8A / 8E */
#define VW_ATTR_4 4            /* controls 2B D4 0A / 0E */
#define VW_ATTR_SUBSCRIPT 10   /* byte 0x38 */
#define VW_ATTR_SUPERSCRIPT 11 /* byte 0x09 */
#define VW_ATTR_12 12          /* controls 2B D4 72 / 76 */

#define VW_ALIGN_LEFT 1
#define VW_ALIGN_JUSTIFIED 4

/* ------------------------------------------------------------------------
 * Entry points
 * ---------------------------------------------------------------------- */

/* Host versions from which VwGetRtns writes more slots. */
#define VW_HOST_VERSION_SPECIAL 19u /* slot 18: VwDoSpecial */
#define VW_HOST_VERSION_23 23u      /* slots 19 to 22: null */
#define VW_HOST_VERSION_30 30u      /* slots 23 to 33: null */
#define VW_RTN_TABLE_SLOTS 34       /* slots written for version 30 and up */

/* Indices of the routine table. */
enum VwRtnSlot {
  VW_RTN_STREAMOPEN = 0,
  VW_RTN_STREAMSECTION = 1,
  VW_RTN_STREAMREAD = 2,
  VW_RTN_STREAMTELL = 3,
  VW_RTN_STREAMSEEK = 4,
  VW_RTN_GETINFO = 5,
  VW_RTN_GETDATA = 6,
  VW_RTN_SETDATA = 7,
  VW_RTN_LOCALUP = 8,
  VW_RTN_LOCALDOWN = 9,
  VW_RTN_ALLOCPROC = 10,
  VW_RTN_FREEPROC = 11,
  VW_RTN_SETUSER = 12,
  VW_RTN_SETSORTN = 13,
  VW_RTN_STREAMCLOSE = 14,
  VW_RTN_STREAMREADRECORD = 17,
  VW_RTN_DOSPECIAL = 18
};

/* Fills the host's table with the entry points: slots 0 to 17 always (15 and
   16 null), slot 18 from version 19, null into 19..22 from version 23 and
   into 23..33 from version 30.  Slots of higher versions are not touched. */
VW_API void VwGetRtns(void** table, uint16_t hostVersion);

/* Creates a zero-filled instance; null when the heap cannot supply it. */
VW_API FilterProc* VwAllocProc(void);

/* Releases the instance.  The reader has its own lifetime: VwLocalDown. */
VW_API void VwFreeProc(FilterProc* proc);

/* Stores the two values passed back to every output routine. */
VW_API void VwSetUser(void* user1, void* user2, FilterProc* proc);

/* Registers routine under number (a null routine unregisters it).  Numbers
   outside 1..118 and 121..123 are ignored.  Only effective after VwLocalUp,
   which resets every entry. */
VW_API void VwSetSoRtn(int16_t number, SoRoutine routine, FilterProc* proc);

/* Copies the 216-byte state block out to dest, or in from src. */
VW_API void VwGetData(void* dest, FilterProc* proc);
VW_API void VwSetData(const void* src, FilterProc* proc);

/* Writes information item 1..13 into dest and returns 1; returns 0 and
   writes nothing for any other item.  Item 8 is the build date (12 bytes,
   "Mmm dd yyyy" and NUL), item 9 the build time (9 bytes, "hh:mm:ss" and
   NUL), item 12 the native 32-bit 0x12345678, the rest 16-bit numbers or 0. */
VW_API int32_t VwGetInfo(void* dest, uint16_t item);

/* These do nothing. */
VW_API void VwStreamClose(void);
VW_API void VwStreamReadRecord(void);
VW_API void VwDoSpecial(void);
VW_API void VwGetSectionDataFunc(void);
VW_API void VwSetSectionDataFunc(void);

/* Builds the reader over file, with a buffer of option 111 kilobytes (2 when
   the option is unreadable or out of range), and stores it in *out, or null
   when the heap fails.  In every case all output routines are reset. */
VW_API void VwLocalUp(HostFile* file, LocalFile** out, FilterProc* proc);

/* Releases the reader and stores its HostFile in *out, untouched.  Returns
   nonzero when the reader's block was released, 0 when the heap refused. */
VW_API int32_t VwLocalDown(LocalFile* file, HostFile** out);

/* Records the reader's position in the state block; returns 0. */
VW_API int16_t VwStreamTell(LocalFile* file, FilterProc* proc);

/* Moves the reader to the position recorded in the state block; returns 0,
   or -1 when the host's seek fails. */
VW_API int16_t VwStreamSeek(LocalFile* file, FilterProc* proc);

/* Fills fileInfo (a FileInfo, at least 36 bytes) and sets the state block to
   its opening values.  Reads nothing; returns 0. */
VW_API int16_t VwStreamOpen(LocalFile* file, intptr_t ignored1, void* ignored2, void* fileInfo,
                            FilterProc* proc);

/* Reports SoSectionStart(0, 0, 0) and SoCharSet(VW_CHARSET_DOCUMENT); returns 0. */
VW_API int16_t VwStreamSection(LocalFile* file, FilterProc* proc);

/* Reads one chunk: announces the tab stops, indents, alignment, attributes,
   font and spacing in force, then reports the document until SoBreak answers
   1 at a carrier return (returns 0, the reader just after it) or the data
   ends (returns -1, after SoBreak(2, 0)). */
VW_API int16_t VwStreamRead(LocalFile* file, FilterProc* proc);

#ifdef __cplusplus
}
#endif

#endif /* DCAFFT_FILTER_API_H */
