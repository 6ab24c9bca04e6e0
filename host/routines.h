// Registering a renderer's handlers as the module's output routines.  A
// renderer derives from RoutineSink and hides the handlers it needs; only
// those are registered, each through a trampoline that casts user1 back.
#pragma once

#include <type_traits>

#include "host/module.h"

namespace dcafft::host {

struct RoutineSink {
  void OnChar(uint16_t) {}
  void OnSpecial(uint16_t) {}
  void OnFontSize(uint16_t) {}
  void OnTabStop(const TabStopDef*) {}
  uint16_t OnBreak(uint16_t, int32_t) { return 0; }
  void OnSectionStart(int32_t, int32_t, int32_t) {}
  void OnDataEnd(uint16_t) {}
  void OnFontId(uint16_t) {}
  void OnSpacing(uint16_t, int32_t, int32_t, int32_t) {}
  void OnCharSet(uint32_t) {}
  void OnFormat(int32_t, int32_t, int32_t, int32_t) {}
};

template <typename R>
void RegisterRoutines(const Module& m, FilterProc* proc) {
  const auto reg = [&](int number, auto routine) {
    m.setSoRtn(static_cast<int16_t>(number), reinterpret_cast<SoRoutine>(routine), proc);
  };
#define DCAFFT_OVERRIDES(name) (!std::is_same_v<decltype(&R::name), decltype(&RoutineSink::name)>)
  if constexpr (DCAFFT_OVERRIDES(OnChar))
    reg(SO_CHAR, SoCharRoutine{[](uint16_t c, void* u, void*) { static_cast<R*>(u)->OnChar(c); }});
  if constexpr (DCAFFT_OVERRIDES(OnSpecial))
    reg(SO_SPECIAL, SoSpecialRoutine{[](uint16_t c, void* u, void*) { static_cast<R*>(u)->OnSpecial(c); }});
  if constexpr (DCAFFT_OVERRIDES(OnFontSize))
    reg(SO_FONTSIZE, SoFontSizeRoutine{[](uint16_t s, void* u, void*) { static_cast<R*>(u)->OnFontSize(s); }});
  if constexpr (DCAFFT_OVERRIDES(OnTabStop))
    reg(SO_TABSTOP,
        SoTabStopRoutine{[](const TabStopDef* d, void* u, void*) { static_cast<R*>(u)->OnTabStop(d); }});
  if constexpr (DCAFFT_OVERRIDES(OnBreak))
    reg(SO_BREAK, SoBreakRoutine{[](uint16_t k, int32_t z, void* u, void*) {
          return static_cast<R*>(u)->OnBreak(k, z);
        }});
  if constexpr (DCAFFT_OVERRIDES(OnSectionStart))
    reg(SO_SECTIONSTART, SoSectionStartRoutine{[](int32_t a, int32_t b, int32_t c, void* u, void*) {
          static_cast<R*>(u)->OnSectionStart(a, b, c);
        }});
  if constexpr (DCAFFT_OVERRIDES(OnDataEnd))
    reg(SO_DATAEND, SoDataEndRoutine{[](uint16_t v, void* u, void*) { static_cast<R*>(u)->OnDataEnd(v); }});
  if constexpr (DCAFFT_OVERRIDES(OnFontId))
    reg(SO_FONTID, SoFontIdRoutine{[](uint16_t f, void* u, void*) { static_cast<R*>(u)->OnFontId(f); }});
  if constexpr (DCAFFT_OVERRIDES(OnSpacing))
    reg(SO_SPACING, SoSpacingRoutine{[](uint16_t t, int32_t s, int32_t a, int32_t b, void* u,
                                        void*) { static_cast<R*>(u)->OnSpacing(t, s, a, b); }});
  if constexpr (DCAFFT_OVERRIDES(OnCharSet))
    reg(SO_CHARSET, SoCharSetRoutine{[](uint32_t s, void* u, void*) { static_cast<R*>(u)->OnCharSet(s); }});
  if constexpr (DCAFFT_OVERRIDES(OnFormat))
    reg(SO_FORMAT, SoFormatRoutine{[](int32_t k, int32_t a, int32_t b, int32_t c, void* u, void*) {
          static_cast<R*>(u)->OnFormat(k, a, b, c);
        }});
#undef DCAFFT_OVERRIDES
}

}  // namespace dcafft::host
