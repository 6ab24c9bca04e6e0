// The module's one way of calling the host: a typed call per output routine.
// Each passes its arguments at their own widths, then user1 and user2.  An
// entry holding SoNoOp is not called at all, which keeps unregistered
// routines off the per-byte path.
#pragma once

#include <cstdint>

#include "finalform/filter_proc.h"

namespace dcafft {

// An entry is never null: VwAllocProc and VwLocalUp fill the table with
// SoNoOp, and VwSetSoRtn puts SoNoOp in place of null.
template <typename Routine>
inline Routine Registered(const FilterProc* proc, int number) {
  const SoRoutine entry = proc->routines[RoutineIndex(number)];
  if (entry == &SoNoOp) return nullptr;
  if (entry == nullptr) __builtin_unreachable();
  return reinterpret_cast<Routine>(entry);
}

// One code of SO_CHAR.  While SO_TEXT is registered it takes every code,
// as a run of one.
inline void SoChar(FilterProc* proc, uint8_t code) {
  if (auto text = Registered<SoTextRoutine>(proc, SO_TEXT))
    text(&code, 1, proc->user1, proc->user2);
  else if (auto routine = Registered<SoCharRoutine>(proc, SO_CHAR))
    routine(code, proc->user1, proc->user2);
}

inline void SoLineEnd(FilterProc* proc, uint8_t byte) {
  if (auto routine = Registered<SoLineEndRoutine>(proc, SO_LINE_END))
    routine(byte, proc->user1, proc->user2);
}

inline void SoCodePage(FilterProc* proc, uint16_t charSet, uint16_t codePage) {
  if (auto routine = Registered<SoCodePageRoutine>(proc, SO_CODE_PAGE))
    routine(charSet, codePage, proc->user1, proc->user2);
}

inline void SoBackspace(FilterProc* proc, uint8_t byte, uint16_t held) {
  if (auto routine = Registered<SoBackspaceRoutine>(proc, SO_BACKSPACE))
    routine(byte, held, proc->user1, proc->user2);
}

inline void SoSpecial(FilterProc* proc, uint16_t code) {
  if (auto routine = Registered<SoSpecialRoutine>(proc, SO_SPECIAL))
    routine(code, proc->user1, proc->user2);
}

inline void SoFontSize(FilterProc* proc, uint16_t size) {
  if (auto routine = Registered<SoFontSizeRoutine>(proc, SO_FONTSIZE))
    routine(size, proc->user1, proc->user2);
}

inline void SoTabStop(FilterProc* proc, const TabStopDef* def) {
  if (auto routine = Registered<SoTabStopRoutine>(proc, SO_TABSTOP))
    routine(def, proc->user1, proc->user2);
}

// SoNoOp's answer is 0, which never stops a read.
inline uint16_t SoBreak(FilterProc* proc, uint16_t kind) {
  if (auto routine = Registered<SoBreakRoutine>(proc, SO_BREAK))
    return routine(kind, 0, proc->user1, proc->user2);
  return 0;
}

inline void SoSectionStart(FilterProc* proc) {
  if (auto routine = Registered<SoSectionStartRoutine>(proc, SO_SECTIONSTART))
    routine(0, 0, 0, proc->user1, proc->user2);
}

inline void SoDataEnd(FilterProc* proc) {
  if (auto routine = Registered<SoDataEndRoutine>(proc, SO_DATAEND))
    routine(VW_DATA_END_VALUE, proc->user1, proc->user2);
}

inline void SoFontId(FilterProc* proc, uint16_t font) {
  if (auto routine = Registered<SoFontIdRoutine>(proc, SO_FONTID))
    routine(font, proc->user1, proc->user2);
}

inline void SoSpacing(FilterProc* proc, int32_t twips) {
  if (auto routine = Registered<SoSpacingRoutine>(proc, SO_SPACING))
    routine(VW_SPACING_FIRST, twips, 0, 0, proc->user1, proc->user2);
}

inline void SoCharSet(FilterProc* proc, uint32_t set) {
  if (auto routine = Registered<SoCharSetRoutine>(proc, SO_CHARSET))
    routine(set, proc->user1, proc->user2);
}

inline void SoFormat(FilterProc* proc, int32_t kind, int32_t value, int32_t onOff,
                     int32_t firstIndent) {
  if (auto routine = Registered<SoFormatRoutine>(proc, SO_FORMAT))
    routine(kind, value, onOff, firstIndent, proc->user1, proc->user2);
}

}  // namespace dcafft
