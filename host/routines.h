// Registering a renderer's handlers as the module's output routines.  A
// renderer derives from RoutineHandlers and hides the handlers it needs; only
// those are registered, each through a trampoline that casts user1 back.
#pragma once

#include <exception>
#include <type_traits>

#include "host/module.h"

// The module's output routines, written once: the routine's number, its
// pointer type, the handler's name, what it returns, its parameters and how
// they are passed on.  RoutineHandlers' defaults, RegisterRoutines and the
// trace's handlers are all made from these lists.
#define DCAFFT_STANDARD_ROUTINES(X)                                                             \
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

// The opt-in routines (filter_api.h, "Opt-in routines").
#define DCAFFT_OPT_IN_ROUTINES(X)                                                                   \
  X(SO_TEXT, SoTextRoutine, OnText, void, (const uint8_t* bytes, uint32_t count), (bytes, count))   \
  X(SO_LINE_END, SoLineEndRoutine, OnLineEnd, void, (uint8_t byte), (byte))                         \
  X(SO_CODE_PAGE, SoCodePageRoutine, OnCodePage, void, (uint16_t charSet, uint16_t codePage),       \
    (charSet, codePage))                                                                            \
  X(SO_BACKSPACE, SoBackspaceRoutine, OnBackspace, void, (uint8_t byte, uint16_t held), (byte, held))

#define DCAFFT_OUTPUT_ROUTINES(X) DCAFFT_STANDARD_ROUTINES(X) DCAFFT_OPT_IN_ROUTINES(X)

#define DCAFFT_UNPAREN(...) __VA_ARGS__

// Declares a handler of a list, as a class that takes them all does.
#define DCAFFT_DECLARE_HANDLER(number, type, handler, result, params, args) \
  result handler(DCAFFT_UNPAREN params);

namespace dcafft::host {

template <typename... T>
constexpr void Unused(const T&...) {}

// Every handler, doing nothing: a renderer hides the ones it takes.  The
// handlers are not virtual, so OnText here cannot reach a renderer's OnChar:
// RegisterRoutines gives a renderer that hides OnChar alone a SoText that
// calls its OnChar for each byte, and one that hides OnText alone a SoChar
// that hands it a run of one byte.
struct RoutineHandlers {
#define DCAFFT_DEFAULT_HANDLER(number, type, handler, result, params, args) \
  result handler(DCAFFT_UNPAREN params) {                                   \
    Unused args;                                                            \
    return result();                                                        \
  }
  DCAFFT_OUTPUT_ROUTINES(DCAFFT_DEFAULT_HANDLER)
#undef DCAFFT_DEFAULT_HANDLER
};

// What a handler threw (std::bad_alloc, as memory runs out), kept to be
// thrown again once the module's read is over: an exception must not
// unwind through the module's frames, which are C and would leave its
// instance and reader unreleased.  Given as the instance's second user
// value; a host that gives none lets the exception through as before.
struct RoutineFailure {
  const Module* module = nullptr;
  FilterProc* proc = nullptr;
  std::exception_ptr error;
};

// Keeps the exception being handled, once, and silences every routine, so
// that the module reads on to the end of its chunk calling no handler.
inline void HoldRoutineFailure(void* held) {
  auto* f = static_cast<RoutineFailure*>(held);
  if (f == nullptr) throw;
  if (f->error) return;
  f->error = std::current_exception();
#define DCAFFT_SILENCE_ROUTINE(number, type, handler, result, params, args) \
  f->module->setSoRtn(static_cast<int16_t>(number), nullptr, f->proc);
  DCAFFT_OUTPUT_ROUTINES(DCAFFT_SILENCE_ROUTINE)
#undef DCAFFT_SILENCE_ROUTINE
}

// Whether R hides RoutineHandlers' handler of that name.
#define DCAFFT_HIDES(R, handler) \
  (!std::is_same_v<decltype(&R::handler), decltype(&RoutineHandlers::handler)>)

// Registers what R handles.  Characters, by OnChar or OnText, are
// registered under both SO_CHAR and SO_TEXT: a module with runs then calls
// SoText alone, and one built before them ignores SO_TEXT and calls SoChar.
// The other routines are registered where R hides their handler: a routine
// the renderer ignores would cost a call each time it is met and change
// nothing.
template <typename R>
void RegisterRoutines(const Module& m, FilterProc* proc) {
#define DCAFFT_REGISTER_HANDLER(number, type, handler, result, params, args)                          \
  if constexpr (number != SO_CHAR && number != SO_TEXT && DCAFFT_HIDES(R, handler))                  \
    m.setSoRtn(static_cast<int16_t>(number),                                                          \
               reinterpret_cast<SoRoutine>(type{[](DCAFFT_UNPAREN params, void* u, void* f) -> result { \
                 try {                                                                                \
                   return static_cast<R*>(u)->handler args;                                           \
                 } catch (...) {                                                                      \
                   HoldRoutineFailure(f);                                                             \
                   return result();                                                                   \
                 }                                                                                    \
               }}),                                                                                   \
               proc);
  DCAFFT_OUTPUT_ROUTINES(DCAFFT_REGISTER_HANDLER)
#undef DCAFFT_REGISTER_HANDLER

  constexpr bool kChars = DCAFFT_HIDES(R, OnChar), kRuns = DCAFFT_HIDES(R, OnText);
  if constexpr (kChars || kRuns) {
    m.setSoRtn(static_cast<int16_t>(SO_CHAR),
               reinterpret_cast<SoRoutine>(SoCharRoutine{[](uint16_t code, void* u, void* f) {
                 R* r = static_cast<R*>(u);
                 try {
                   if constexpr (kChars) {
                     r->OnChar(code);
                   } else {
                     const auto byte = static_cast<uint8_t>(code);  // every code is a byte
                     r->OnText(&byte, 1);
                   }
                 } catch (...) {
                   HoldRoutineFailure(f);
                 }
               }}),
               proc);
    // R may have a SoText of its own for this processor (TextRoutine).
    SoTextRoutine text = nullptr;
    if constexpr (requires { R::template TextRoutine<R>(); }) text = R::template TextRoutine<R>();
    if (text == nullptr)
      text = [](const uint8_t* bytes, uint32_t count, void* u, void* f) {
        R* r = static_cast<R*>(u);
        try {
          if constexpr (kRuns) {
            r->OnText(bytes, count);
          } else {
            for (uint32_t i = 0; i < count; ++i) r->OnChar(bytes[i]);
          }
        } catch (...) {
          HoldRoutineFailure(f);
        }
      };
    m.setSoRtn(static_cast<int16_t>(SO_TEXT), reinterpret_cast<SoRoutine>(text), proc);
  }
}

#undef DCAFFT_HIDES

}  // namespace dcafft::host
