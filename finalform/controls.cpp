#include "finalform/controls.h"

#include <array>

#include "finalform/read_loop.h"
#include "finalform/tab_stops.h"
#include "finalform/output_routines.h"

namespace dcafft {
namespace {

LocalFile* In(FilterProc* proc) { return proc->localFile; }

void SkipRest(FilterProc* proc, int16_t rest) { Skip(In(proc), static_cast<uint16_t>(rest)); }

// A mark that takes a column like a printable character.
void ReportMark(FilterProc* proc, uint16_t code) {
  FlushIfPending(proc);
  SoSpecial(proc, code);
  proc->column = static_cast<int16_t>(proc->column + 1);
  proc->lineHasOutput = 1;
}

void SetAttribute(FilterProc* proc, uint8_t& flag, int32_t code, uint8_t on) {
  flag = on;
  SoFormat(proc, VW_FORMAT_ATTRIBUTE, code, on, 0);
}

void CharacterSet(FilterProc* proc, int16_t) {
  Read16(In(proc));
  Read16(In(proc));
  SoCharSet(proc, VW_CHARSET_DOCUMENT);
}

void Font(FilterProc* proc, int16_t) {
  const uint16_t id = Read16(In(proc));
  const auto size = static_cast<int16_t>(Read16(In(proc)));
  GetByte(In(proc));
  proc->data.fontId = id;
  proc->data.fontSize = static_cast<uint16_t>(size / 6);
  SoFontId(proc, proc->data.fontId);
  SoFontSize(proc, proc->data.fontSize);
}

void Character7C(FilterProc* proc, int16_t) { SoChar(proc, 0x7C); }

void Unused4(FilterProc* proc, int16_t) {
  Read16(In(proc));
  Read16(In(proc));
}

void Attr2On(FilterProc* proc, int16_t rest) {
  SetAttribute(proc, proc->data.attr2On, VW_ATTR_2, 1);
  SkipRest(proc, rest);
}

void Attr2Off(FilterProc* proc, int16_t) { SetAttribute(proc, proc->data.attr2On, VW_ATTR_2, 0); }

void LineSpacing(FilterProc* proc, int16_t) {
  proc->data.lineSpacing = static_cast<uint16_t>(GetByte(In(proc)));
  SoSpacing(proc, LineSpacingTwips(proc->data));
}

void Justification(FilterProc* proc, int16_t) {
  constexpr int16_t kCheckByte = 0x64;
  const int16_t justify = GetByte(In(proc));
  const int16_t check = GetByte(In(proc));
  if (check != kCheckByte) return;
  uint8_t& alignment = proc->data.alignment;
  if (justify != 0 && alignment != VW_ALIGN_JUSTIFIED) {
    alignment = VW_ALIGN_JUSTIFIED;
    SoFormat(proc, VW_FORMAT_ALIGNMENT, VW_ALIGN_JUSTIFIED, 0, 0);
  } else if (justify == 0 && alignment == VW_ALIGN_JUSTIFIED) {
    alignment = VW_ALIGN_LEFT;
    SoFormat(proc, VW_FORMAT_ALIGNMENT, VW_ALIGN_LEFT, 0, 0);
  }
}

void IndentReset(FilterProc* proc, int16_t) {
  Read16(In(proc));
  Read16(In(proc));
  ClearIndents(proc);
}

void LineHeight(FilterProc* proc, int16_t) {
  proc->data.lineHeight = Read16(In(proc));
  SoSpacing(proc, LineSpacingTwips(proc->data));
}

void Attr4On(FilterProc* proc, int16_t) {
  Read16(In(proc));
  SetAttribute(proc, proc->data.attr4On, VW_ATTR_4, 1);
}

void Attr4Off(FilterProc* proc, int16_t) { SetAttribute(proc, proc->data.attr4On, VW_ATTR_4, 0); }

void MarkD447(FilterProc* proc, int16_t rest) {
  ReportMark(proc, VW_SPECIAL_CONTROL_D447);
  SkipRest(proc, rest);
}

void Attr12On(FilterProc* proc, int16_t rest) {
  SetAttribute(proc, proc->data.attr12On, VW_ATTR_12, 1);
  SkipRest(proc, rest);
}

void Attr12Off(FilterProc* proc, int16_t) {
  SetAttribute(proc, proc->data.attr12On, VW_ATTR_12, 0);
}

void MarkD988(FilterProc* proc, int16_t rest) {
  ReportMark(proc, VW_SPECIAL_CONTROL_D988);
  SkipRest(proc, rest);
}

void MarkD989(FilterProc* proc, int16_t rest) {
  ReportMark(proc, VW_SPECIAL_CONTROL_D989);
  SkipRest(proc, rest);
}

struct ControlRow {
  uint8_t controlClass;
  uint8_t type;
  ControlHandler handler;
};

constexpr ControlRow kControls[] = {
    {0xD1, 0x01, CharacterSet},          // document character set again; 4 bytes unused
    {0xD1, 0x05, Font},                  // font id, size value, 1 byte unused
    {0xD1, 0x15, Character7C},           // the character 0x7C, reported at once
    {0xD1, 0x75, Unused4},               // 4 bytes, no effect
    {0xD1, 0x8A, Attr2On},               // attribute 2 on; skips
    {0xD1, 0x8E, Attr2Off},              // attribute 2 off
    {0xD2, 0x01, RecordTabStopControl},  // tab stops: units and LL - 3 bytes of entries
    {0xD2, 0x09, LineSpacing},           // half lines, 1 byte
    {0xD2, 0x0D, Justification},         // switch byte, check byte 0x64
    {0xD2, 0x11, IndentReset},           // indents off; 4 bytes unused
    {0xD2, 0x15, LineHeight},            // twips, 2 bytes
    {0xD4, 0x0A, Attr4On},               // attribute 4 on; 2 bytes unused
    {0xD4, 0x0E, Attr4Off},              // attribute 4 off
    {0xD4, 0x47, MarkD447},              // special mark 8; skips
    {0xD4, 0x72, Attr12On},              // attribute 12 on; skips
    {0xD4, 0x76, Attr12Off},             // attribute 12 off
    {0xD9, 0x88, MarkD988},              // special mark 9; skips
    {0xD9, 0x89, MarkD989},              // special mark 10; skips
};

constexpr uint8_t kClasses[] = {0xD1, 0xD2, 0xD4, 0xD9};
constexpr int kClassCount = sizeof kClasses;

constexpr int ClassIndex(int16_t controlClass) {
  for (int i = 0; i < kClassCount; ++i)
    if (kClasses[i] == controlClass) return i;
  return -1;
}

// One lookup per control instead of a scan of the rows.
using HandlerTable = std::array<std::array<ControlHandler, 256>, kClassCount>;

constexpr HandlerTable BuildHandlerTable() {
  HandlerTable table{};
  for (const ControlRow& row : kControls)
    table[static_cast<size_t>(ClassIndex(row.controlClass))][row.type] = row.handler;
  return table;
}

constexpr HandlerTable kHandlers = BuildHandlerTable();

}  // namespace

ControlHandler FindControlHandler(int16_t controlClass, int16_t type) {
  const int index = ClassIndex(controlClass);
  if (index < 0 || type < 0 || type > 0xFF) return nullptr;
  return kHandlers[static_cast<size_t>(index)][static_cast<size_t>(type)];
}

}  // namespace dcafft
