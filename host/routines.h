// Registering a renderer's handlers as the module's output routines.  A
// renderer derives from RoutineHandlers and hides the handlers it needs; only
// those are registered, each through a trampoline that casts user1 back.
#pragma once

#include <type_traits>

#include "host/module.h"

// The module's output routines, written once: the routine's number, its
// pointer type, the handler's name, what it returns, its parameters and how
// they are passed on.  RoutineHandlers' defaults, RegisterRoutines and the
// trace's handlers are all made from this list.
#define DCAFFT_OUTPUT_ROUTINES(X)                                                               \
  X(SO_CHAR, SoCharRoutine, OnChar, void, (uint16_t code), (code))                               \
  X(SO_SPECIAL, SoSpecialRoutine, OnSpecial, void, (uint16_t code), (code))                      \
  X(SO_FONTSIZE, SoFontSizeRoutine, OnFontSize, void, (uint16_t size), (size))                   \
  X(SO_TABSTOP, SoTabStopRoutine, OnTabStop, void, (const TabStopDef* def), (def))               \
  X(SO_BREAK, SoBreakRoutine, OnBreak, uint16_t, (uint16_t kind, int32_t zero), (kind, zero))    \
  X(SO_SECTIONSTART, SoSectionStartRoutine, OnSectionStart, void, (int32_t a, int32_t b, int32_t c), \
    (a, b, c))                                                                                   \
  X(SO_DATAEND, SoDataEndRoutine, OnDataEnd, void, (uint16_t value), (value))                    \
  X(SO_FONTID, SoFontIdRoutine, OnFontId, void, (uint16_t font), (font))                         \
  X(SO_SPACING, SoSpacingRoutine, OnSpacing, void,                                               \
    (uint16_t three, int32_t twips, int32_t zero1, int32_t zero2), (three, twips, zero1, zero2))  \
  X(SO_CHARSET, SoCharSetRoutine, OnCharSet, void, (uint32_t set), (set))                        \
  X(SO_FORMAT, SoFormatRoutine, OnFormat, void, (int32_t kind, int32_t a, int32_t b, int32_t c),  \
    (kind, a, b, c))

#define DCAFFT_UNPAREN(...) __VA_ARGS__

// Declares a handler of the list, as a class that takes them all does.
#define DCAFFT_DECLARE_HANDLER(number, type, handler, result, params, args) \
  result handler(DCAFFT_UNPAREN params);

namespace dcafft::host {

template <typename... T>
constexpr void Unused(const T&...) {}

// Every handler, doing nothing: a renderer hides the ones it takes.
struct RoutineHandlers {
#define DCAFFT_DEFAULT_HANDLER(number, type, handler, result, params, args) \
  result handler(DCAFFT_UNPAREN params) {                                   \
    Unused args;                                                            \
    return result();                                                        \
  }
  DCAFFT_OUTPUT_ROUTINES(DCAFFT_DEFAULT_HANDLER)
#undef DCAFFT_DEFAULT_HANDLER
};

template <typename R>
void RegisterRoutines(const Module& m, FilterProc* proc) {
#define DCAFFT_REGISTER_HANDLER(number, type, handler, result, params, args)                          \
  if constexpr (!std::is_same_v<decltype(&R::handler), decltype(&RoutineHandlers::handler)>)          \
    m.setSoRtn(static_cast<int16_t>(number),                                                          \
               reinterpret_cast<SoRoutine>(type{[](DCAFFT_UNPAREN params, void* u, void*) -> result { \
                 return static_cast<R*>(u)->handler args;                                             \
               }}),                                                                                   \
               proc);
  DCAFFT_OUTPUT_ROUTINES(DCAFFT_REGISTER_HANDLER)
#undef DCAFFT_REGISTER_HANDLER
}

}  // namespace dcafft::host
