/*
 * filter_api.h -- the binary interface of the Final-Form Text filter module.
 *
 * This is the one file a host developer needs to drive the module; what a
 * host sets in the two host libraries the module uses (the read buffer's
 * size, the stack-overrun switch) is in host_libraries.h beside it.  Both
 * compile as C and as C++, and use fixed-width types only.
 *
 * OVERVIEW
 *
 * The module (libdcafft.so; dcafft.dll on Windows) reads one file format,
 * IBM DCA Final-Form Text: EBCDIC text with single-byte controls and
 * multi-byte controls that begin with the byte 0x2B.  It renders, converts
 * and stores nothing itself.  A host loads it, takes the entry points from
 * the table VwGetRtns fills ("Taking the entry points" below), and drives
 * one document at a time through a filter instance:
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
 * or the data ends.  Every read begins by announcing again the tab stops,
 * character attributes, font and spacing in force; alignment and indents
 * start afresh at left and none.  Stop at the first VW_STATUS_END (see
 * VwStreamRead for what a read after it does).
 *
 * RESUMING
 *
 * Between two reads the host may keep a point to resume at: VwStreamTell
 * writes the reader's position into the state block and VwGetData copies
 * the block out.  The block holds everything the module knows of the
 * document at that point, so resuming reads nothing before it:
 *
 *   in the same instance    VwSetData, VwStreamSeek, VwStreamRead
 *   in a fresh one (another VwAllocProc, VwSetUser, VwLocalUp over a HostFile
 *   process, a later day)   of the same document, VwSetSoRtn for each
 *                           routine; then VwSetData, VwStreamSeek,
 *                           VwStreamRead
 *
 * VwStreamOpen and VwStreamSection are not called to resume: the block
 * replaces all that the first sets, and the second only announces the
 * section, which the host has had.  The first read after resuming reports
 * what the same read reported when the document was read straight through.
 *
 * Size the saved blocks at run time from VwGetInfo item VW_INFO_STATE_SIZE
 * (16-bit), never from a constant: VW_PROC_DATA_SIZE is this release's size,
 * and a later release may make the block larger and report it there.  A
 * block goes back only to the module it came from (see "What VwSetData does
 * not check" below).
 *
 * Resume points are 32-bit.  VwStreamTell records the reader's position in
 * 32 bits, and VwStreamSeek, like the tab-stop restore at the start of every
 * read, moves the file through HostFile.seek, never seek64.  A document
 * beyond 4 GiB is read whole (query answering 0, with seek64 and tell64),
 * but only within one VwStreamRead; no position is ever wrapped to its low
 * 32 bits.  Beyond 4 GiB, VwStreamTell fails (VW_STATUS_FAILED) and
 * records nothing, so the block keeps the last point that fit; and a read
 * that begins there, or whose latest tab-stop control stands at 4 GiB - 1
 * or beyond, cannot restore the tab stops: it ends at once, as when the
 * data ends while they are read again (SoDataEnd, the announcements,
 * SoBreak(SO_BREAK_END_OF_DATA), VW_STATUS_END), seeking nowhere.  A host
 * that stops at line ends so sees the document up to the first stop beyond
 * 4 GiB and then its end.  For a file of 4 GiB or more, answer SoBreak with
 * SO_BREAK_GO_ON, so that one read takes the whole document, and keep no
 * resume points beyond 4 GiB.  A host whose query answers that it positions
 * in 32 bits only is read on past 4 GiB where it stands; should it have
 * moved its offset meanwhile, the data ends there, since it cannot be sent
 * back.
 *
 * LIFETIMES
 *
 * The host owns the HostFile, the routine table, the FileInfo record, the
 * saved blocks and every destination; the module owns the instance and the
 * reader.  The reader keeps the HostFile's address from VwLocalUp to
 * VwLocalDown and calls it during VwStreamRead and VwStreamSeek: the object
 * must stay valid, at that address, until VwLocalDown, which hands it back
 * without calling it.  Close the file after VwLocalDown, never before.
 *
 * CONVENTIONS
 *
 * - Entry points that work on an instance take it as their last argument;
 *   those that work on a stream take the LocalFile first.
 * - Stream entry points return a 16-bit VW_STATUS_*; VwGetInfo returns
 *   VW_INFO_WRITTEN or VW_INFO_UNKNOWN; VwAllocProc and VwLocalUp report an
 *   allocation failure by a null object.  Nothing else reports a failure and
 *   the module writes no messages.
 * - A null pointer where an entry point would follow one (an instance, a
 *   reader, a HostFile, a destination or a source) is refused: nothing is
 *   done, and the entry point returns the failure it already has:
 *   VW_STATUS_FAILED from the stream entry points (VwStreamRead:
 *   VW_STATUS_END, the same -1), VW_INFO_UNKNOWN from VwGetInfo, 0 from
 *   VwLocalDown, a null reader from VwLocalUp; where a null is stored in
 *   the host's *out, that is said at the entry point.  Null is taken as
 *   ever where nothing is followed: the user values, a routine (it
 *   unregisters), VwStreamOpen's ignored arguments, and the reader of
 *   VwStreamOpen and VwStreamSection, which only record it.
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
 * libraries it uses (host_libraries.h): option 111, the read buffer's size,
 * has a process-wide value and, per thread, a value that takes its place on
 * that thread, and each VwLocalUp reads it on the thread that calls it; the
 * stack-overrun switch is one value for the process, read only after an
 * overrun has been detected.
 *
 * WHAT VwSetData DOES NOT CHECK
 *
 * VwSetData copies a state block (VwGetInfo item 1 gives its size) over the
 * instance's as it comes.  It checks neither where the bytes came from nor
 * what they hold: the caller must pass a block that VwGetData of this same
 * module filled, unchanged (the layout inside the block may differ between
 * releases).  The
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
   32-bit Windows, the one convention elsewhere.  VW_CALL is that convention,
   for pointers to entry points (the Vw...Fn typedefs); VW_API marks the
   entry points themselves.  On Windows the module's exports come from its
   .def file, made from interface/exports.txt. */
#if defined(_WIN32) && defined(__i386__)
#define VW_CALL __attribute__((stdcall))
#else
#define VW_CALL
#endif
#if defined(_WIN32)
#define VW_API VW_CALL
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
#define VW_STATUS_FAILED (-1) /* VwStreamSeek: the host's seek failed; VwStreamTell: beyond 4 GiB */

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
 *           read; any other answer selects seek and tell.  A host without
 *           64-bit operations answers nonzero.
 *   seek64, tell64  As seek and tell, with 64-bit offsets; their results are
 *           ignored.  Only called when query answers 0, and then both are
 *           needed: a null tell64 leaves 0, so the module takes the file to
 *           stand at offset 0, and a null seek64 moves nothing.  Whenever
 *           the file is not where the module expects (the host moved it
 *           between calls, or it did not stand at 0 at the first read), the
 *           module then reads from wherever it stands: the calls report the
 *           wrong bytes and nothing says so.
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

/* The size of the state block that VwGetData and VwSetData copy in this
   release, and that VwGetInfo reports as item 1.  A later release may make
   the block larger: size saved blocks from item 1, asked at run time.  Its
   content is opaque to hosts. */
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
 * Registering: VwSetSoRtn takes every routine as a SoRoutine; cast yours,
 * (SoRoutine)OnChar.  Converting one function pointer type to another is
 * defined in C and C++, and neither -Wall, -Wextra nor -Wpedantic objects
 * to it (GCC's -Wcast-function-type lets void (*)(void) through).  The
 * module calls each routine through its typedef below, so a routine must
 * have exactly that type: assign it to a variable of the typedef first and
 * the compiler checks it.
 *
 * What the values mean:
 *
 * - SoChar: a byte of the document's text, unchanged, in the document's
 *   EBCDIC code page (0x42 to 0x5F, 0x61 to 0xC9, 0xCB to 0xFF; SoCodePage
 *   tells the page where the document declares it); 0x40 for a blank; and
 *   0x7C for the control 2B D1 15.  That 0x7C is a character
 *   like a byte 0x7C of the text (in code page 037 the '@') and is
 *   converted as one; it differs only in how it is reported: at once, ahead
 *   of the blanks and tabs held before it, and without a column of its own
 *   where the module counts columns for tab stops and indent tabs.
 * - SoFontId: the font identifier of the latest font control (2B D1 05),
 *   the number as the document holds it; 0 before any.  The module gives it
 *   no meaning and knows no faces: a host maps identifiers to faces of its
 *   own or ignores them (the library sets all text in one fixed-pitch face).
 * - SoFontSize: the font's size in half-points: 24 is 12 pt, 20 is 10 pt;
 *   24 before any font control.  In a face whose advance is 0.6 em, 24 sets
 *   10 characters to the inch, one 144-twip column each.  It is the
 *   control's size value, in twelfths of a point, divided by 6 toward zero,
 *   so a damaged control can give 0 or, from a negative value, a number
 *   near 65535: bound it (the library takes a size outside 2 to 400 as 24).
 * - SoSpecial, SoFormat, SoCharSet: the VW_SPECIAL_*, VW_FORMAT_*, VW_ATTR_*
 *   and VW_CHARSET_* codes below, each with its meaning.
 *
 * Four more routines are opt-in: a host that registers none of them gets
 * exactly the calls above.  SO_TEXT replaces SoChar by runs; SO_LINE_END,
 * SO_CODE_PAGE and SO_BACKSPACE add calls for what the standard routines do
 * not tell apart.  See "Opt-in routines" below.
 * ---------------------------------------------------------------------- */

enum SoRoutineNumber {
  SO_CHAR = 1,          /* a document byte unchanged, a blank (0x40) or 0x7C */
  SO_SPECIAL = 2,       /* a special mark: VW_SPECIAL_* */
  SO_FONTSIZE = 3,      /* the font size in half-points; always right after SO_FONTID */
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
 *   holds them.  A control that the end of the data cuts before both values
 *   carries none, and makes no SoCodePage call.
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

/* SoSpecial codes.  The marks 3, 6 and 7 and the control marks 8 to 10 each
   stand for one character of the line and take one column; 3, 6 and 7 come
   framed by SoCharSet (below).  The library writes 3 and 7 as '-', 6 as
   U+00A0 (no-break space) and 8 to 10 as a blank. */
#define VW_SPECIAL_TAB 1u           /* a tab, or an indent tab after text on its line */
#define VW_SPECIAL_MARK_CA 3u       /* byte 0xCA: the syllable hyphen, where a word is split */
#define VW_SPECIAL_LINE_END 4u      /* byte 0x3A: a line end with a mark, no break */
#define VW_SPECIAL_MARK_41 6u       /* byte 0x41: the required space, a blank no line breaks at */
#define VW_SPECIAL_MARK_60 7u       /* byte 0x60: the required hyphen, one of the word itself */
#define VW_SPECIAL_CONTROL_D447 8u  /* control 2B D4 47 */
#define VW_SPECIAL_CONTROL_D988 9u  /* control 2B D9 88 */
#define VW_SPECIAL_CONTROL_D989 10u /* control 2B D9 89 */
#define VW_SPECIAL_SYLLABLE_HYPHEN VW_SPECIAL_MARK_CA
#define VW_SPECIAL_REQUIRED_SPACE VW_SPECIAL_MARK_41
#define VW_SPECIAL_REQUIRED_HYPHEN VW_SPECIAL_MARK_60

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
   one at a time, and a read starts with none.  Each holds for the
   characters after it until it is switched off. */
#define VW_ATTR_2 2            /* bold: controls 2B D1 8A on, 2B D1 8E off */
#define VW_ATTR_4 4            /* underline: controls 2B D4 0A on, 2B D4 0E off */
#define VW_ATTR_SUBSCRIPT 10   /* byte 0x38 on, 0x09 or a line end off */
#define VW_ATTR_SUPERSCRIPT 11 /* byte 0x09 on, 0x38 or a line end off */
#define VW_ATTR_12 12          /* overstrike, struck through: controls 2B D4 72 on, 2B D4 76 off */
#define VW_ATTR_BOLD VW_ATTR_2
#define VW_ATTR_UNDERLINE VW_ATTR_4
#define VW_ATTR_OVERSTRIKE VW_ATTR_12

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
   440, 1 and 1034; 10, 11 and 13 are 0 (16, 16 and 32 bits).  They are
   fixed, answered for hosts that ask for them by number: the module gives
   them no meaning, nothing it does depends on them, and a host may ignore
   them.  Item 1 is the one a host needs. */
#define VW_INFO_STATE_SIZE 1  /* 16-bit: the state block's size in this module */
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
   touched.  Works on no instance; may be called at any time.  To read the
   table without casts, pass a VwRtnTableSlots ("Taking the entry points"
   below). */
VW_API void VwGetRtns(void** table, uint16_t hostVersion);

/* Creates a zero-filled instance, or returns null when the heap cannot
   supply it. */
VW_API FilterProc* VwAllocProc(void);

/* Releases the instance, which the host does not use afterwards.  The
   reader has its own lifetime: VwLocalDown.  Null: nothing is done. */
VW_API void VwFreeProc(FilterProc* proc);

/* Stores the two values handed back to every output routine; the module
   never reads them. */
VW_API void VwSetUser(void* user1, void* user2, FilterProc* proc);

/* Registers routine under number; null unregisters it.  Numbers outside
   1..118, 121..123 and 1000..1003 are ignored.  VwLocalUp discards every registration,
   so register after it. */
VW_API void VwSetSoRtn(int16_t number, SoRoutine routine, FilterProc* proc);

/* Copy the state block out to dest, or in from src: as many bytes as
   VwGetInfo item VW_INFO_STATE_SIZE says (VW_PROC_DATA_SIZE in this
   release).  VwSetData changes nothing else of the instance and checks
   nothing: see "What VwSetData does not check" above. */
VW_API void VwGetData(void* dest, FilterProc* proc);
VW_API void VwSetData(const void* src, FilterProc* proc);

/* Writes information item VW_INFO_FIRST..VW_INFO_LAST into dest and returns
   VW_INFO_WRITTEN; returns VW_INFO_UNKNOWN and writes nothing for any other
   item, or when dest is null.  Only the item's bytes are written.  Works on no instance. */
VW_API int32_t VwGetInfo(void* dest, uint16_t item);

/* These do nothing: they read no argument and change nothing. */
VW_API void VwStreamClose(void);
VW_API void VwStreamReadRecord(void);
VW_API void VwDoSpecial(void);
VW_API void VwGetSectionDataFunc(void);
VW_API void VwSetSectionDataFunc(void);

/* Builds the reader over file at offset 0 and stores it in *out: null when
   the heap cannot supply it.  file must outlive the reader ("Lifetimes"
   above); nothing of it is called here.  The reader's buffer holds as many
   kilobytes as the host utility library's option 111 says on the calling
   thread: the thread's own value when it has one, else the process-wide one
   (2 when the option is unreadable, 0 or too large; see host_libraries.h).
   A null file or proc makes no reader: *out is set to null (out null:
   nothing is made or stored).  In every case all output routines of a
   non-null proc are reset to nothing. */
VW_API void VwLocalUp(HostFile* file, LocalFile** out, FilterProc* proc);

/* Releases the reader and stores its HostFile, untouched, in *out.  Returns
   nonzero when the reader's block was released, 0 when the heap refused.
   The reader is gone either way: its buffer is released first, and *out is
   set in both cases.  So 0 asks nothing of the host but to carry on (close
   its file, VwFreeProc): never call VwLocalDown on that reader again, nor
   pass it anywhere.  The block is lost to the process; the Linux build's
   heap never refuses.  A null file or out is refused: 0, nothing released,
   and *out set to null when out is not null. */
VW_API int32_t VwLocalDown(LocalFile* file, HostFile** out);

/* Records the reader's position in the state block; returns VW_STATUS_OK.
   Returns VW_STATUS_FAILED and records nothing when the position does not
   fit in 32 bits (4 GiB or more into the file: see "Resuming" above). */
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
   as the end of the data, and so does a read that begins where the tab
   stops cannot be restored in 32 bits (beyond 4 GiB: see "Resuming").

   After VW_STATUS_END the document is done; stop there.  A further
   VwStreamRead is not idle: it announces the state again as every read
   does (the tab-stop list read anew from the file, or SoDataEnd), asks the
   host to read once more, and, when nothing comes, reports
   SoBreak(SO_BREAK_END_OF_DATA) and returns VW_STATUS_END again.  Each such
   read starts one byte further past the end (once the end is met, the
   reader's position is the file's size plus one), so bytes appended to the
   file meanwhile are read from there, their first ones lost: to read
   appended data, resume from a point saved before the end. */
VW_API int16_t VwStreamRead(LocalFile* file, FilterProc* proc);

/* ------------------------------------------------------------------------
 * Taking the entry points
 *
 * A host that loads the module at run time takes VwGetRtns by name and the
 * other entry points from the table it fills.  VwGetRtns writes object
 * pointers (void*), and ISO C has no conversion from one to a function
 * pointer: GCC's -Wpedantic warns at every such cast.  So let it write into
 * a VwRtnTableSlots and read the entry points, typed, from its other member:
 *
 *   VwRtnTableSlots table = {{0}};
 *   VwGetRtns(table.slots, VW_HOST_VERSION_HIGHEST);
 *   FilterProc* proc = table.rtns.allocProc();
 *
 * Reading a union through a member other than the one written is defined
 * in C (the bytes are taken as the other type), and on every platform the
 * module is built for a function pointer and a void* have the same size and
 * representation; the module's build checks that VwRtnTable lays its
 * members on the slots.  C++ does not define that read: there copy the
 * slots (right in C as well):
 *
 *   void* slots[VW_RTN_TABLE_SLOTS] = {0};
 *   VwGetRtns(slots, VW_HOST_VERSION_HIGHEST);
 *   VwRtnTable rtns;
 *   memcpy(&rtns, slots, sizeof rtns);
 *
 * VwGetRtns itself comes from dlsym as a void* too; copy it the same way:
 *
 *   void* symbol = dlsym(module, "VwGetRtns");
 *   VwGetRtnsFn getRtns;
 *   memcpy(&getRtns, &symbol, sizeof getRtns);
 *
 * GetProcAddress gives a function pointer, of a type that GCC's
 * -Wcast-function-type (in -Wextra) will not see cast straight to another;
 * cast it through SoRoutine, which it lets through:
 *
 *   VwGetRtnsFn getRtns = (VwGetRtnsFn)(SoRoutine)GetProcAddress(dll, "VwGetRtns");
 *
 * A host version below VW_HOST_VERSION_HIGHEST leaves the later slots as
 * the host set them.
 * ---------------------------------------------------------------------- */

typedef void (VW_CALL *VwGetRtnsFn)(void** table, uint16_t hostVersion);
typedef FilterProc* (VW_CALL *VwAllocProcFn)(void);
typedef void (VW_CALL *VwFreeProcFn)(FilterProc* proc);
typedef void (VW_CALL *VwSetUserFn)(void* user1, void* user2, FilterProc* proc);
typedef void (VW_CALL *VwSetSoRtnFn)(int16_t number, SoRoutine routine, FilterProc* proc);
typedef void (VW_CALL *VwGetDataFn)(void* dest, FilterProc* proc);
typedef void (VW_CALL *VwSetDataFn)(const void* src, FilterProc* proc);
typedef int32_t (VW_CALL *VwGetInfoFn)(void* dest, uint16_t item);
typedef void (VW_CALL *VwStreamCloseFn)(void);
typedef void (VW_CALL *VwStreamReadRecordFn)(void);
typedef void (VW_CALL *VwDoSpecialFn)(void);
typedef void (VW_CALL *VwGetSectionDataFuncFn)(void);
typedef void (VW_CALL *VwSetSectionDataFuncFn)(void);
typedef void (VW_CALL *VwLocalUpFn)(HostFile* file, LocalFile** out, FilterProc* proc);
typedef int32_t (VW_CALL *VwLocalDownFn)(LocalFile* file, HostFile** out);
typedef int16_t (VW_CALL *VwStreamTellFn)(LocalFile* file, FilterProc* proc);
typedef int16_t (VW_CALL *VwStreamSeekFn)(LocalFile* file, FilterProc* proc);
typedef int16_t (VW_CALL *VwStreamOpenFn)(LocalFile* file, intptr_t ignored1, void* ignored2,
                                          void* fileInfo, FilterProc* proc);
typedef int16_t (VW_CALL *VwStreamSectionFn)(LocalFile* file, FilterProc* proc);
typedef int16_t (VW_CALL *VwStreamReadFn)(LocalFile* file, FilterProc* proc);

/* The table VwGetRtns fills, slot by slot (VwRtnSlot), typed. */
typedef struct VwRtnTable {
  VwStreamOpenFn streamOpen;             /* 0 */
  VwStreamSectionFn streamSection;       /* 1 */
  VwStreamReadFn streamRead;             /* 2 */
  VwStreamTellFn streamTell;             /* 3 */
  VwStreamSeekFn streamSeek;             /* 4 */
  VwGetInfoFn getInfo;                   /* 5 */
  VwGetDataFn getData;                   /* 6 */
  VwSetDataFn setData;                   /* 7 */
  VwLocalUpFn localUp;                   /* 8 */
  VwLocalDownFn localDown;               /* 9 */
  VwAllocProcFn allocProc;               /* 10 */
  VwFreeProcFn freeProc;                 /* 11 */
  VwSetUserFn setUser;                   /* 12 */
  VwSetSoRtnFn setSoRtn;                 /* 13 */
  VwStreamCloseFn streamClose;           /* 14 */
  void* nullSlot15;                      /* 15: always null */
  void* nullSlot16;                      /* 16: always null */
  VwStreamReadRecordFn streamReadRecord; /* 17 */
  VwDoSpecialFn doSpecial;               /* 18: from VW_HOST_VERSION_DO_SPECIAL */
  void* nullSlots19To33[VW_RTN_TABLE_SLOTS - 19]; /* null, from the versions above */
} VwRtnTable;

/* What a host passes to VwGetRtns: the slots it writes, and the same slots
   read as a VwRtnTable. */
typedef union VwRtnTableSlots {
  void* slots[VW_RTN_TABLE_SLOTS];
  VwRtnTable rtns;
} VwRtnTableSlots;

#ifdef __cplusplus
}
#endif

#endif /* DCAFFT_FILTER_API_H */
