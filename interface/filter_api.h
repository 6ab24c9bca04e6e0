/*
 * filter_api.h -- the binary interface of the Final-Form Text filter module.
 *
 * This is the one file a host developer needs.  It compiles as C and as
 * C++, and uses fixed-width types only.
 *
 * OVERVIEW
 *
 * The module (libdcafft.so; dcafft.dll on Windows) reads one file format,
 * IBM DCA Final-Form Text: EBCDIC text with single-byte controls and
 * multi-byte controls that begin with the byte 0x2B.  It renders, converts and stores nothing itself.  A
 * host loads it, takes the entry points from the table VwGetRtns fills, and
 * drives one document at a time through a filter instance:
 *
 *   VwAllocProc, VwSetUser            create an instance, set its user values
 *   VwLocalUp                         put the module's reader over a HostFile
 *   VwSetSoRtn, once per routine      register output routines (after VwLocalUp)
 *   VwStreamOpen, VwStreamSection     begin the document
 *   VwStreamRead until it returns -1  one chunk per call
 *   VwLocalDown, VwFreeProc           release the reader, then the instance
 *
 * While it reads, the module reports what it finds by calling the host's
 * output routines (SoChar, SoBreak, ...; see "Output routines" below).
 * Each VwStreamRead reads until SoBreak answers SO_BREAK_STOP at a line end
 * or the data ends.  Between two reads the host may keep a point to resume
 * at: VwStreamTell writes the reader's position into the state block and
 * VwGetData copies the block (VW_PROC_DATA_SIZE bytes) out.  To resume there,
 * in the same instance or another one: VwSetData, VwStreamSeek, VwStreamRead.
 * Every read begins by announcing again the tab stops, character attributes,
 * font and spacing in force; alignment and indents start afresh at left and
 * none.
 *
 * CONVENTIONS
 *
 * - Entry points that work on an instance take it as their last argument;
 *   those that work on a stream take the LocalFile first.
 * - Stream entry points return a 16-bit VW_STATUS_*; VwGetInfo returns
 *   VW_INFO_WRITTEN or VW_INFO_UNKNOWN; VwAllocProc and VwLocalUp report an
 *   allocation failure by a null object.  Nothing else reports a failure and
 *   the module writes no messages.
 * - A 16-bit argument counts only by its low 16 bits.  Integers in records
 *   handed to the host are native (little-endian).
 * - Document bytes reach the host unchanged, in EBCDIC.  Tab alignment and
 *   leader characters in TabStopDef are ASCII.
 * - Lengths on the page are in twips (1/1440 inch); a column is 144 twips.
 *
 * REENTRANCY AND THREADS
 *
 * Instances share nothing: everything a document needs lives in its
 * FilterProc and its LocalFile, so different instances may be used on
 * different threads at the same time.  One instance, with its reader, is
 * used by one thread at a time; the module takes no lock and does not check.
 * It calls the output routines synchronously, on the thread that called
 * VwStreamSection or VwStreamRead, one at a time.  An output routine must not
 * call an entry point on the instance or the reader that is calling it (the
 * reader's position, for one, is not up to date inside SoChar); entry points
 * on other instances are fine.  Global to the process are only constants
 * (the routine table VwGetRtns writes, the information items), the module's
 * own handle, recorded once when it is loaded, and what belongs to the host
 * libraries it uses: the buffer-size option read at each VwLocalUp and the
 * switch read after a detected stack-buffer overrun.
 *
 * WHAT VwSetData DOES NOT CHECK
 *
 * VwSetData copies VW_PROC_DATA_SIZE bytes over the instance's state block
 * as they come.  It checks neither where they came from nor what they hold:
 * the caller must pass a block that VwGetData of this same module filled,
 * unchanged (the layout inside the block may differ between releases).  The
 * module bounds the fields it uses as indices, so a damaged block does not
 * make it read or write outside its instance and reader, but what it reports
 * after one is unspecified.
 */
#ifndef DCAFFT_FILTER_API_H
#define DCAFFT_FILTER_API_H

#include <stdint.h>

/* ------------------------------------------------------------------------
 * Versions
 * ---------------------------------------------------------------------- */

/* The module's own release. */
#define DCAFFT_VERSION_MAJOR 0
#define DCAFFT_VERSION_MINOR 1
#define DCAFFT_VERSION_PATCH 0
#define DCAFFT_VERSION_STRING "0.1.0"

/* The interface the module speaks: the host versions (the hostVersion
   argument of VwGetRtns) from which the routine table has more slots.  Any
   version from 0 to 65535 is accepted; a host above the highest gets that
   one's table. */
#define VW_HOST_VERSION_DO_SPECIAL 19u /* slot 18: VwDoSpecial */
#define VW_HOST_VERSION_SLOTS_19_TO_22 23u /* slots 19 to 22: null */
#define VW_HOST_VERSION_SLOTS_23_TO_33 30u /* slots 23 to 33: null */
#define VW_HOST_VERSION_HIGHEST VW_HOST_VERSION_SLOTS_23_TO_33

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
 * Results
 * ---------------------------------------------------------------------- */

/* Results of the stream entry points (16-bit); -1 has all bits set. */
#define VW_STATUS_OK 0        /* success; VwStreamRead: stopped at a line end */
#define VW_STATUS_END (-1)    /* VwStreamRead: the data has ended */
#define VW_STATUS_FAILED (-1) /* VwStreamSeek: the host's seek failed */

/* Results of VwGetInfo. */
#define VW_INFO_WRITTEN 1 /* a known item, written to the destination */
#define VW_INFO_UNKNOWN 0 /* any other item number; nothing written */

/* ------------------------------------------------------------------------
 * Handles
 * ---------------------------------------------------------------------- */

typedef struct FilterProc FilterProc; /* a filter instance; opaque to hosts */
typedef struct LocalFile LocalFile;   /* the module's reader; opaque to hosts */

/* A generic routine address.  Hosts cast their routines to it when they
   register them, and the module casts it back to the routine's own type
   (the So...Routine typedefs below) before calling. */
typedef void (*SoRoutine)(void);

/* ------------------------------------------------------------------------
 * The host's file object
 *
 * The host hands the document over as a HostFile: nine pointer-sized
 * operation slots.  A host embeds HostFile as the first member of its own
 * object and casts back inside the operations; each operation receives the
 * object first, and the module reads nothing else of it.  Results are
 * 32-bit.  The module relies on exactly this of each slot:
 *
 *   read    Delivers up to `wanted` bytes into `buffer` from the file's
 *           current offset, advances the offset by as many, stores that
 *           number in *delivered and returns 0.  0 bytes with result 0 means
 *           the end of the data.  Any other result counts as the end of the
 *           data, whatever was delivered.  Short reads are fine.  A count
 *           above `wanted` is cut to `wanted`.
 *   seek    origin is always VW_SEEK_FROM_START: the next read starts at
 *           `offset`.  0 on success; anything else makes VwStreamSeek return
 *           VW_STATUS_FAILED.  Used by VwStreamSeek and the tab-stop restore,
 *           and before a read when query answered nonzero.
 *   tell    Stores the offset at which the next read starts.  The result is
 *           ignored; *offset is 0 beforehand.
 *   query   Called as query(file, VW_QUERY_POSITIONING, 0) before every read.
 *           0 selects seek64 and tell64 for the positioning done before the
 *           read; any other answer selects seek and tell.
 *   seek64, tell64  As seek and tell, with 64-bit offsets; their results are
 *           ignored.  Only called when query answers 0.
 *   unusedSlot0, unusedSlot2, unusedSlot6  Never called; may be null.
 *
 * Before every read the module asks for the host's offset and seeks when it
 * is not where the module expects, so a host may move its file between the
 * module's calls.  A null slot answers as a failed operation would.  The
 * module neither opens nor closes the file.
 * ---------------------------------------------------------------------- */

typedef struct HostFile HostFile;
struct HostFile {
  void* unusedSlot0;
  int32_t (*read)(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered);
  void* unusedSlot2;
  int32_t (*seek)(HostFile* file, uint16_t origin, uint32_t offset);
  int32_t (*tell)(HostFile* file, uint32_t* offset);
  int32_t (*query)(HostFile* file, uint32_t what, uint32_t argument);
  void* unusedSlot6;
  int32_t (*seek64)(HostFile* file, uint16_t origin, uint64_t offset);
  int32_t (*tell64)(HostFile* file, uint64_t* offset);
};

#define VW_QUERY_POSITIONING 24u /* the one query the module asks */
#define VW_SEEK_FROM_START 0u    /* the one seek origin the module uses */

/* ------------------------------------------------------------------------
 * Records handed to the host
 * ---------------------------------------------------------------------- */

/* The file-information record: the host provides at least 36 bytes and
   VwStreamOpen fills them, leaving hostOwned as the host put it. */
typedef struct FileInfo {
  uint32_t typeId;    /* VW_FILE_TYPE_ID */
  uint32_t charSet;   /* VW_CHARSET_DOCUMENT */
  uint32_t hostOwned; /* not written by the module */
  char name[24];      /* VW_FORMAT_NAME, NUL-terminated */
} FileInfo;

#define VW_FILE_TYPE_ID 120u
#define VW_FORMAT_NAME "IBM DCA/Final Form Text"

/* One tab stop, handed by address to SoTabStop.  The record belongs to the
   module and is valid only during that call: copy what you keep. */
typedef struct TabStopDef {
  int32_t kind;         /* VW_TAB_* */
  int32_t alignChar;    /* VW_TAB_ALIGNED: '.', ',' or ':' (ASCII); otherwise 0 */
  int32_t leader;       /* always VW_TAB_LEADER (ASCII space) */
  int32_t stopPosition; /* twips from the margin, signed */
} TabStopDef;

/* Tab kinds (TabStopDef.kind), by the stop type byte of the document. */
#define VW_TAB_LEFT 1    /* type bytes other than 0x01 to 0x05 */
#define VW_TAB_CENTRE 2  /* type byte 0x04 */
#define VW_TAB_RIGHT 3   /* type byte 0x03 */
#define VW_TAB_ALIGNED 4 /* on alignChar: type bytes 0x01 '.', 0x02 ',', 0x05 ':' */
#define VW_TAB_LEADER 0x20

/* The size of the state block that VwGetData and VwSetData copy, and that
   VwGetInfo reports as item 1.  Its content is opaque to hosts. */
#define VW_PROC_DATA_SIZE 216u

/* ------------------------------------------------------------------------
 * Output routines
 *
 * The host registers its routines by number with VwSetSoRtn.  Numbers 1 to
 * 118 and 121 to 123 have an entry (SO_ROUTINE_COUNT in all); only the
 * eleven numbers below are ever called.  Registering under SO_TABSTOP_ALSO
 * sets SO_TABSTOP as well; a later registration under SO_TABSTOP replaces
 * that entry alone.  An unregistered number, or one registered as null,
 * holds the module's do-nothing routine: nothing reaches the host, and with
 * no SoBreak registered a read never stops before the end of the data.
 *
 * Every routine receives its own arguments, at exactly the widths of its
 * typedef, followed by user1 and user2 (VwSetUser), passed unchanged.  The
 * module reads the answer of SoBreak alone.
 *
 * Blanks and tabs are reported late: they are held and reported (SoChar
 * 0x40 for a blank, SoSpecial VW_SPECIAL_TAB for a tab) just before the
 * next character, special mark, indent tab, line end or the end of the data.
 * So a script shift or a formatting control met in between reaches the host
 * before them.
 *
 * Four more routines are opt-in: a host that registers none of them gets
 * exactly the calls above.  SO_TEXT replaces SoChar by runs; SO_LINE_END,
 * SO_CODE_PAGE and SO_BACKSPACE add calls for what the standard routines do
 * not tell apart.  See "Opt-in routines" below.
 * ---------------------------------------------------------------------- */

enum SoRoutineNumber {
  SO_CHAR = 1,          /* a document byte unchanged, a blank (0x40) or 0x7C */
  SO_SPECIAL = 2,       /* a special mark: VW_SPECIAL_* */
  SO_FONTSIZE = 3,      /* the font size value; always right after SO_FONTID */
  SO_TABSTOP = 4,       /* one stop of a list framed by VW_FORMAT_TABS_BEGIN/END */
  SO_BREAK = 5,         /* a line end (0x06, 0x0C, 0x0D, 0x15) or the end of the data */
  SO_SECTIONSTART = 18, /* the document's one section begins */
  SO_DATAEND = 20,      /* the data ended while the tab stops were restored */
  SO_FONTID = 31,       /* the font identifier; always right before SO_FONTSIZE */
  SO_SPACING = 33,      /* the line spacing in twips */
  SO_CHARSET = 90,      /* a character set: VW_CHARSET_* */
  SO_FORMAT = 99,       /* paragraph and character formatting: VW_FORMAT_* */
  SO_TABSTOP_ALSO = 121, /* registers SO_TABSTOP too */
  SO_TEXT = 1000,        /* opt-in: runs of SO_CHAR codes, in place of SO_CHAR */
  SO_LINE_END = 1001,    /* opt-in: which line-end byte a line end is */
  SO_CODE_PAGE = 1002,   /* opt-in: the code page a 2B D1 01 control declares */
  SO_BACKSPACE = 1003    /* opt-in: a backspace byte, with the blanks held before it */
};

#define SO_ROUTINE_COUNT 121 /* entries of the routine table */

typedef void (*SoCharRoutine)(uint16_t code, void* user1, void* user2);
typedef void (*SoSpecialRoutine)(uint16_t code, void* user1, void* user2);
typedef void (*SoFontSizeRoutine)(uint16_t size, void* user1, void* user2);
typedef void (*SoTabStopRoutine)(const TabStopDef* stop, void* user1, void* user2);
/* kind is SO_BREAK_LINE_END or SO_BREAK_END_OF_DATA; zero is always 0. */
typedef uint16_t (*SoBreakRoutine)(uint16_t kind, int32_t zero, void* user1, void* user2);
/* Always (0, 0, 0). */
typedef void (*SoSectionStartRoutine)(int32_t zero1, int32_t zero2, int32_t zero3, void* user1,
                                      void* user2);
/* value is always VW_DATA_END_VALUE. */
typedef void (*SoDataEndRoutine)(uint16_t value, void* user1, void* user2);
typedef void (*SoFontIdRoutine)(uint16_t font, void* user1, void* user2);
/* first is always VW_SPACING_FIRST; twips is the line height times the line
   spacing in half lines, halved; zero1 and zero2 are always 0. */
typedef void (*SoSpacingRoutine)(uint16_t first, int32_t twips, int32_t zero1, int32_t zero2,
                                 void* user1, void* user2);
typedef void (*SoCharSetRoutine)(uint32_t set, void* user1, void* user2);
/* kind is a VW_FORMAT_*; what value, onOff and firstIndent hold is listed
   there, and each is 0 where nothing is listed. */
typedef void (*SoFormatRoutine)(int32_t kind, int32_t value, int32_t onOff, int32_t firstIndent,
                                void* user1, void* user2);

/* ------------------------------------------------------------------------
 * Opt-in routines
 *
 * SO_TEXT: SoText(bytes, count) stands for SoChar(bytes[0]) ...
 *   SoChar(bytes[count - 1]): that many SoChar calls in a row, with no other
 *   routine call and no call of the HostFile between them, in that order, at
 *   that place in the sequence.  count is at least 1; the bytes are valid
 *   during the call only.  Runs may be split anywhere.  While SO_TEXT is
 *   registered the module never calls SoChar, registered or not: every code
 *   that would reach it (a character, a held blank, the 0x7C of 2B D1 15)
 *   reaches SoText.
 * SO_LINE_END: SoLineEnd(byte) once at each line-end byte 0x06, 0x0C, 0x0D,
 *   0x15 and 0x3A met as a byte of the text (not inside a control, its
 *   skipped bytes or the tab-stop restore): after the held blanks and tabs
 *   are reported and before every other call the byte makes, SoBreak for
 *   0x06, 0x0C, 0x0D and 0x15 (its answer still stops the read there) or
 *   SoSpecial(VW_SPECIAL_LINE_END) for 0x3A.  Never at the end of the data.
 *   0x0D ends a line inside a paragraph, 0x06 a paragraph, 0x15 is a new
 *   line, 0x0C the page end the formatter made, 0x3A a required page end.
 * SO_CODE_PAGE: SoCodePage(charSet, codePage) at each 2B D1 LL 01 control
 *   that carries its two 16-bit values, right after the
 *   SoCharSet(VW_CHARSET_DOCUMENT) it makes, registered or not: the
 *   character-set identifier, then the code page identifier (37 for US
 *   English, 273 for German, 500 for international ...), as the document
 *   holds them.
 * SO_BACKSPACE: SoBackspace(byte, held) at each backspace byte 0x16, 0x1A
 *   and 0x36 met as a byte of the text, when it is met (nothing is reported
 *   for it otherwise, and nothing held is reported first).  held is the
 *   number of blanks and tabs held at that moment: they stand before the
 *   backspace in the document and are reported after this call.  A held run
 *   that filled and was reported counts from there.
 *
 * With none of the four registered, every call, argument, position and
 * resume point is as without them, and the state block is the same.  A module
 * built before them ignores the numbers 1000 to 1003 as it ignores every
 * number without an entry: a host that must work with both registers SoChar
 * (and its other routines) as well, and gets standard calls from an older
 * module and runs from a newer one.  VwLocalUp discards these registrations
 * like the others.
 * ---------------------------------------------------------------------- */

typedef void (*SoTextRoutine)(const uint8_t* bytes, uint32_t count, void* user1, void* user2);
typedef void (*SoLineEndRoutine)(uint8_t byte, void* user1, void* user2);
typedef void (*SoCodePageRoutine)(uint16_t charSet, uint16_t codePage, void* user1, void* user2);
typedef void (*SoBackspaceRoutine)(uint8_t byte, uint16_t held, void* user1, void* user2);

/* The line-end bytes SoLineEnd reports. */
#define VW_LINE_END_PARAGRAPH 0x06u /* ends a paragraph (and its indents) */
#define VW_LINE_END_PAGE 0x0Cu      /* the page end the formatter inserted */
#define VW_LINE_END_LINE 0x0Du      /* ends a line inside a paragraph */
#define VW_LINE_END_NEW_LINE 0x15u  /* a new line */
#define VW_LINE_END_REQUIRED_PAGE 0x3Au /* a required page end */

/* SoBreak kinds and answers.  At a line end everything pending has been
   reported; answer SO_BREAK_STOP to end the read there (VwStreamRead returns
   VW_STATUS_OK, the reader just after the line end's byte); any other answer
   lets the read go on with the next line.  At the end of the data the
   answer is ignored and VwStreamRead returns VW_STATUS_END. */
#define SO_BREAK_LINE_END 1u
#define SO_BREAK_END_OF_DATA 2u
#define SO_BREAK_CARRIER_RETURN SO_BREAK_LINE_END /* the earlier name */
#define SO_BREAK_STOP 1u
#define SO_BREAK_GO_ON 0u /* or any answer other than SO_BREAK_STOP */

/* SoSpecial codes. */
#define VW_SPECIAL_TAB 1u           /* a tab, or an indent tab after text on its line */
#define VW_SPECIAL_MARK_CA 3u       /* byte 0xCA; framed by SoCharSet */
#define VW_SPECIAL_LINE_END 4u      /* byte 0x3A: a line end with a mark, no break */
#define VW_SPECIAL_MARK_41 6u       /* byte 0x41; framed by SoCharSet */
#define VW_SPECIAL_MARK_60 7u       /* byte 0x60; framed by SoCharSet */
#define VW_SPECIAL_CONTROL_D447 8u  /* control 2B D4 47 */
#define VW_SPECIAL_CONTROL_D988 9u  /* control 2B D9 88 */
#define VW_SPECIAL_CONTROL_D989 10u /* control 2B D9 89 */

/* SoCharSet identifiers.  The marks 3, 6 and 7 come framed as
   SoCharSet(VW_CHARSET_MARKS), SoSpecial(code), SoCharSet(VW_CHARSET_DOCUMENT). */
#define VW_CHARSET_DOCUMENT 0x40250100u /* the document's EBCDIC set; also in FileInfo */
#define VW_CHARSET_MARKS 0x30100u       /* only around the marks 3, 6 and 7 */

#define VW_DATA_END_VALUE 1u /* the argument of every SoDataEnd */
#define VW_SPACING_FIRST 3u  /* the first argument of every SoSpacing */

/* SoFormat kinds, with what value, onOff and firstIndent hold. */
#define VW_FORMAT_ATTRIBUTE 8   /* value: VW_ATTR_*; onOff: 1 on, 0 off */
#define VW_FORMAT_ALIGNMENT 12  /* value: VW_ALIGN_* */
#define VW_FORMAT_INDENTS 13    /* value: left indent; firstIndent: first line's (twips) */
#define VW_FORMAT_TABS_BEGIN 21 /* a tab-stop list begins: SoTabStop per stop follows */
#define VW_FORMAT_TABS_END 23   /* the tab-stop list ends */

/* Character attributes (value of VW_FORMAT_ATTRIBUTE).  2, 4 and 12 are
   reported at every control that sets them and announced again at the start
   of every read while on; the script shifts only when they change, at most
   one at a time, and a read starts with none. */
#define VW_ATTR_2 2            /* controls 2B D1 8A on, 2B D1 8E off */
#define VW_ATTR_4 4            /* controls 2B D4 0A on, 2B D4 0E off */
#define VW_ATTR_SUBSCRIPT 10   /* byte 0x38 on, 0x09 or a line end off */
#define VW_ATTR_SUPERSCRIPT 11 /* byte 0x09 on, 0x38 or a line end off */
#define VW_ATTR_12 12          /* controls 2B D4 72 on, 2B D4 76 off */

/* Alignments (value of VW_FORMAT_ALIGNMENT).  Every read starts left. */
#define VW_ALIGN_LEFT 1
#define VW_ALIGN_JUSTIFIED 4

/* ------------------------------------------------------------------------
 * The routine table and information items
 * ---------------------------------------------------------------------- */

/* Indices of the table VwGetRtns fills.  Slots 15 and 16 are written null. */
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

#define VW_RTN_TABLE_SLOTS 34 /* slots written for VW_HOST_VERSION_HIGHEST and up */

/* Items of VwGetInfo.  Items 2 to 7 are the 16-bit numbers 752, 576, 400,
   440, 1 and 1034; 10, 11 and 13 are 0 (16, 16 and 32 bits). */
#define VW_INFO_STATE_SIZE 1  /* 16-bit VW_PROC_DATA_SIZE */
#define VW_INFO_BUILD_DATE 8  /* 12 bytes: "Mmm dd yyyy" (a blank before a one-digit day), NUL */
#define VW_INFO_BUILD_TIME 9  /* 9 bytes: "hh:mm:ss", NUL */
#define VW_INFO_BYTE_ORDER 12 /* the native 32-bit 0x12345678 */
#define VW_INFO_FIRST 1
#define VW_INFO_LAST 13

/* ------------------------------------------------------------------------
 * Entry points
 * ---------------------------------------------------------------------- */

/* Fills the host's table with the entry points by VwRtnSlot: slots 0 to 17
   always (15 and 16 null); slot 18 from VW_HOST_VERSION_DO_SPECIAL; null
   into 19..22 from VW_HOST_VERSION_SLOTS_19_TO_22 and into 23..33 from
   VW_HOST_VERSION_SLOTS_23_TO_33.  Slots beyond the host's version are not
   touched.  Works on no instance; may be called at any time. */
VW_API void VwGetRtns(void** table, uint16_t hostVersion);

/* Creates a zero-filled instance, or returns null when the heap cannot
   supply it. */
VW_API FilterProc* VwAllocProc(void);

/* Releases the instance, which the host does not use afterwards.  The
   reader has its own lifetime: VwLocalDown. */
VW_API void VwFreeProc(FilterProc* proc);

/* Stores the two values handed back to every output routine; the module
   never reads them. */
VW_API void VwSetUser(void* user1, void* user2, FilterProc* proc);

/* Registers routine under number; null unregisters it.  Numbers outside
   1..118, 121..123 and 1000..1003 are ignored.  VwLocalUp discards every registration,
   so register after it. */
VW_API void VwSetSoRtn(int16_t number, SoRoutine routine, FilterProc* proc);

/* Copy the state block (VW_PROC_DATA_SIZE bytes) out to dest, or in from
   src.  VwSetData changes nothing else of the instance and checks nothing:
   see "What VwSetData does not check" above. */
VW_API void VwGetData(void* dest, FilterProc* proc);
VW_API void VwSetData(const void* src, FilterProc* proc);

/* Writes information item VW_INFO_FIRST..VW_INFO_LAST into dest and returns
   VW_INFO_WRITTEN; returns VW_INFO_UNKNOWN and writes nothing for any other
   item.  Only the item's bytes are written.  Works on no instance. */
VW_API int32_t VwGetInfo(void* dest, uint16_t item);

/* These do nothing: they read no argument and change nothing. */
VW_API void VwStreamClose(void);
VW_API void VwStreamReadRecord(void);
VW_API void VwDoSpecial(void);
VW_API void VwGetSectionDataFunc(void);
VW_API void VwSetSectionDataFunc(void);

/* Builds the reader over file at offset 0 and stores it in *out: null when
   the heap cannot supply it.  Its buffer holds as many kilobytes as the host
   utility library's option 111 says (2 when the option is unreadable, 0 or
   too large).  In every case all output routines are reset to nothing. */
VW_API void VwLocalUp(HostFile* file, LocalFile** out, FilterProc* proc);

/* Releases the reader and stores its HostFile, untouched, in *out.  Returns
   nonzero when the reader's block was released, 0 when the heap refused. */
VW_API int32_t VwLocalDown(LocalFile* file, HostFile** out);

/* Records the reader's position in the state block; returns VW_STATUS_OK. */
VW_API int16_t VwStreamTell(LocalFile* file, FilterProc* proc);

/* Moves the reader to the position recorded in the state block; returns
   VW_STATUS_OK, or VW_STATUS_FAILED when the host's seek fails (the next
   read tries to position the host again). */
VW_API int16_t VwStreamSeek(LocalFile* file, FilterProc* proc);

/* Fills fileInfo (a FileInfo, at least 36 bytes) and sets the state block to
   its opening values.  Reads no byte, calls no routine; the two ignored
   arguments are not read.  Returns VW_STATUS_OK. */
VW_API int16_t VwStreamOpen(LocalFile* file, intptr_t ignored1, void* ignored2, void* fileInfo,
                            FilterProc* proc);

/* Reports SoSectionStart(0, 0, 0), then SoCharSet(VW_CHARSET_DOCUMENT);
   returns VW_STATUS_OK. */
VW_API int16_t VwStreamSection(LocalFile* file, FilterProc* proc);

/* Reads one chunk.  First announces the state in force: the tab-stop list
   (or SoDataEnd when the data ends while it is read again), no indents,
   left alignment, the attributes 2, 4 and 12 that are on, the font and the
   spacing.  Then reports the document until SoBreak answers SO_BREAK_STOP at
   a line end (returns VW_STATUS_OK, the reader just after it) or the data
   ends (returns VW_STATUS_END, after SoBreak(SO_BREAK_END_OF_DATA, 0)).
   Nothing is left pending at either return.  A host read that fails counts
   as the end of the data. */
VW_API int16_t VwStreamRead(LocalFile* file, FilterProc* proc);

#ifdef __cplusplus
}
#endif

#endif /* DCAFFT_FILTER_API_H */
