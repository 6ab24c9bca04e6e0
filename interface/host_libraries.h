/*
 * host_libraries.h -- what a host sets in the two host libraries the filter
 * module is linked with: the read buffer's size and the stack-overrun switch.
 *
 * The module takes no configuration through its own entry points.  It reads
 * one option and one switch from two small libraries of the host's, which
 * are shipped with it and private to it:
 *
 *   host utility library  lib/dcafft/libhostutil.so   (hostutil.dll)  options
 *   host core library     lib/dcafft/libhostcore.so   (hostcore.dll)  overrun switch
 *
 * A host must set them in the very copy the module uses.  On Linux either
 * link with -L<prefix>/lib/dcafft -lhostutil -lhostcore and a run path of
 * <prefix>/lib/dcafft (the module finds the same files through its RUNPATH
 * $ORIGIN/dcafft, so the process holds one copy of each), or take the
 * functions with dlsym from the handle dlopen gave for the module, which
 * also searches the libraries the module needs.  On Windows take them with
 * GetProcAddress from hostutil.dll and hostcore.dll beside dcafft.dll (the
 * zip carries no import libraries).  The ...Fn typedefs are for both: copy
 * dlsym's void* into one with memcpy, and cast GetProcAddress's answer
 * through void (*)(void) first, as filter_api.h shows for VwGetRtns, so
 * that -Wpedantic and -Wextra have nothing to say.
 *
 * These functions use the platform's default C calling convention, also on
 * 32-bit Windows, where the module's own entry points are __stdcall.  They
 * compile as C and as C++.
 */
#ifndef DCAFFT_HOST_LIBRARIES_H
#define DCAFFT_HOST_LIBRARIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * The host utility library: options by number
 *
 * An option is a copy of a few bytes under a 32-bit number.  Each has a
 * process-wide value, and each thread may set a value of its own that
 * takes its place on that thread alone: UTGetGlobalOption answers the
 * calling thread's value while it has one, else the process-wide value.
 * The process-wide values are shared under a lock, so any thread may set
 * them at any time; a thread's values end with it.
 *
 * The module reads one option: UT_OPTION_BUFFER_KB, the size of its read
 * buffer in KiB, a uint32_t in native byte order.  It reads it once in each
 * VwLocalUp, on the thread that calls VwLocalUp, and the reader keeps that
 * size for its life: a later change reaches only readers made after it.
 * Unset, longer than 16 bytes, 0, or above UT_OPTION_BUFFER_KB_MAX, the
 * size is 2 KiB.  A size the heap cannot supply makes VwLocalUp store a null
 * reader.  Every host read asks for the whole buffer, so the option is the
 * size of the host's reads: a larger buffer means fewer calls of
 * HostFile.read (the command dcafft sets 64).
 *
 * So a host that reads documents on one thread, or wants the same size on
 * all, sets the process-wide value once:
 *
 *   uint32_t kilobytes = 64;
 *   UTSetGlobalOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
 *
 * and a host whose threads each want their own sets the thread's value
 * before VwLocalUp and clears it afterwards (UTSetThreadOption,
 * UTClearThreadOption), leaving the other threads' sizes alone.
 * ---------------------------------------------------------------------- */

#define UT_OPTION_BUFFER_KB 111u            /* the module's read buffer, KiB */
#define UT_OPTION_BUFFER_KB_MAX 2097151u    /* the largest the reader can count */

/* Copies option id into value, which holds *size bytes, and stores the
   option's size in *size: the calling thread's value when it has one, else
   the process-wide one.  Returns 0 when the value was stored; nonzero when
   the option is not set or does not fit (nothing is written then). */
int32_t UTGetGlobalOption(uint32_t id, void* value, uint32_t* size);

/* Sets the process-wide value of option id to a copy of size bytes at
   value.  Returns 0, or nonzero when value is null and size is not 0. */
int32_t UTSetGlobalOption(uint32_t id, const void* value, uint32_t size);

/* Removes the process-wide value of option id; returns 0 whether or not it
   was set.  Threads' own values stay. */
int32_t UTClearGlobalOption(uint32_t id);

/* Sets option id for the calling thread alone, in place of the process-wide
   value, until UTClearThreadOption or the thread's end.  Returns as
   UTSetGlobalOption. */
int32_t UTSetThreadOption(uint32_t id, const void* value, uint32_t size);

/* Removes the calling thread's value of option id, so that the thread sees
   the process-wide one again; returns 0 whether or not it was set. */
int32_t UTClearThreadOption(uint32_t id);

typedef int32_t (*UTGetGlobalOptionFn)(uint32_t id, void* value, uint32_t* size);
typedef int32_t (*UTSetGlobalOptionFn)(uint32_t id, const void* value, uint32_t size);
typedef int32_t (*UTClearGlobalOptionFn)(uint32_t id);
typedef int32_t (*UTSetThreadOptionFn)(uint32_t id, const void* value, uint32_t size);
typedef int32_t (*UTClearThreadOptionFn)(uint32_t id);

/* ------------------------------------------------------------------------
 * The host core library: the stack-overrun switch
 *
 * The module guards its stack buffers.  When a guard finds one overrun, the
 * module's stack can no longer be trusted and it does not return: it asks
 * Win32VGetUseNewSBOHandler, once, and
 *
 *   answer 0 (until a host sets it)  the process ends at once with exit code
 *                                    HC_STATUS_STACK_BUFFER_OVERRUN (a shell
 *                                    on Linux sees its low byte, 9); no
 *                                    clean-up, no message;
 *   any other answer                 the module raises the non-continuable
 *                                    exception HC_STATUS_STACK_BUFFER_OVERRUN,
 *                                    with no parameters, on the thread that
 *                                    was in the module: on Windows a
 *                                    structured exception (a vectored
 *                                    handler or __except takes it), on Linux
 *                                    through HCSetExceptionHandler below.
 *
 * The switch is one value for the whole process, read at the moment of the
 * overrun; any thread may set it at any time.  A host that takes the
 * exception abandons the instance and the reader in which it came, neither
 * using nor releasing them again: the read stopped midway and their memory
 * is suspect.
 * ---------------------------------------------------------------------- */

#define HC_EXCEPTION_NONCONTINUABLE 0x1u       /* HostException.flags */
#define HC_STATUS_STACK_BUFFER_OVERRUN 0xC0000409u /* the code of the overrun */

/* Whether a detected stack-buffer overrun is raised as an exception the host
   may take (nonzero) or ends the process at once (0).  Answers 0 until a
   host sets it. */
int32_t Win32VGetUseNewSBOHandler(void);
void Win32VSetUseNewSBOHandler(int32_t answer);

typedef int32_t (*Win32VGetUseNewSBOHandlerFn)(void);
typedef void (*Win32VSetUseNewSBOHandlerFn)(int32_t answer);

#if !defined(_WIN32)
/* On Linux, the stand-in for structured exceptions through which the module
   raises the overrun.  Windows has its own, and hostcore.dll does not
   provide these. */
typedef struct HostException {
  uint32_t code;          /* HC_STATUS_STACK_BUFFER_OVERRUN */
  uint32_t flags;         /* HC_EXCEPTION_* */
  uint32_t paramCount;    /* entries of params; 0 for the overrun */
  const uintptr_t* params; /* null when paramCount is 0 */
} HostException;

/* Called on the raising thread, with the context given at installation.  A
   non-continuable exception cannot return to where it was raised: the
   handler leaves by its own means (siglongjmp to a point outside the
   module, _exit); when it returns, the process ends with the code. */
typedef void (*HostExceptionHandler)(const HostException* exception, void* context);

/* Installs the process's one handler (null removes it) and returns the one
   it replaces.  Without a handler the process ends with the code. */
HostExceptionHandler HCSetExceptionHandler(HostExceptionHandler handler, void* context);

typedef HostExceptionHandler (*HCSetExceptionHandlerFn)(HostExceptionHandler handler,
                                                        void* context);
#endif

#ifdef __cplusplus
}
#endif

#endif /* DCAFFT_HOST_LIBRARIES_H */
