// The host utility library: the host's global options, by number.
// The module reads option 111, the reader's buffer size in kilobytes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UT_OPTION_BUFFER_KB 111u

// Copies option id into value, which holds *size bytes, and stores the
// option's size in *size.  Returns 0 when the value was stored; nonzero when
// the option is not set or does not fit (nothing is written then).
int32_t UTGetGlobalOption(uint32_t id, void* value, uint32_t* size);

// Sets option id to a copy of size bytes at value.  Returns 0, or nonzero
// when value is null and size is not 0.
int32_t UTSetGlobalOption(uint32_t id, const void* value, uint32_t size);

// Removes option id; returns 0 whether or not it was set.
int32_t UTClearGlobalOption(uint32_t id);

// Sets option id for the calling thread alone: while it is set,
// UTGetGlobalOption on this thread answers it in place of the process-wide
// value, so that hosts converting side by side can each have their own.
// Returns as UTSetGlobalOption.
int32_t UTSetThreadOption(uint32_t id, const void* value, uint32_t size);

// Removes the calling thread's option id; returns 0 whether or not it was set.
int32_t UTClearThreadOption(uint32_t id);

#ifdef __cplusplus
}
#endif
