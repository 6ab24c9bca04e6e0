#include "finalform/controls.h"

#include <array>

#include "finalform/read_loop.h"
#include "finalform/tab_stops.h"
#include "finalform/output_routines.h"

namespace dcafft {
namespace {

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

// The character-set identifier and the code page identifier.  A host learns
// the code page only when both values are there: a control cut by the end
// of the data declares nothing.
void CharacterSet(FilterProc* proc, uint16_t) {
  LocalFile* file = proc->localFile;
  int16_t bytes[4];
  bool whole = true;
  if (file->remaining >= 4) {  // in the buffer: no end of the data among them
    for (int16_t& byte : bytes) byte = *file->cur++;
    file->remaining -= 4;
  } else {
    for (int16_t& byte : bytes) {
      byte = GetByte(file);
      whole = whole && byte != kEndOfData;
    }
  }
  SoCharSet(proc, VW_CHARSET_DOCUMENT);
  if (whole)
    SoCodePage(proc, static_cast<uint16_t>(bytes[0] << 8 | bytes[1]),
               static_cast<uint16_t>(bytes[2] << 8 | bytes[3]));
}

void Font(FilterProc* proc, uint16_t) {
  const uint16_t fontId = Read16(proc->localFile);
  const auto size = static_cast<int16_t>(Read16(proc->localFile));
  GetByte(proc->localFile);
  proc->data.fontId = fontId;
  proc->data.fontSize = static_cast<uint16_t>(size / 6);
  SoFontId(proc, proc->data.fontId);
  SoFontSize(proc, proc->data.fontSize);
}

void Character7C(FilterProc* proc, uint16_t) { SoChar(proc, 0x7C); }

void IgnoreTwoValues(FilterProc* proc, uint16_t) {
  Read16(proc->localFile);
  Read16(proc->localFile);
}

void Attribute2On(FilterProc* proc, uint16_t) {
  SetAttribute(proc, proc->data.attr2On, VW_ATTR_2, 1);
}

void Attribute2Off(FilterProc* proc, uint16_t) {
  SetAttribute(proc, proc->data.attr2On, VW_ATTR_2, 0);
}

void LineSpacing(FilterProc* proc, uint16_t) {
  proc->data.lineSpacing = static_cast<uint16_t>(GetByte(proc->localFile));
  SoSpacing(proc, LineSpacingTwips(proc->data));
}

void Justification(FilterProc* proc, uint16_t) {
  constexpr int16_t kCheckByte = 0x64;
  const int16_t justify = GetByte(proc->localFile);
  const int16_t check = GetByte(proc->localFile);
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

void IndentReset(FilterProc* proc, uint16_t) {
  Read16(proc->localFile);
  Read16(proc->localFile);
  ClearIndents(proc);
}

void LineHeight(FilterProc* proc, uint16_t) {
  proc->data.lineHeight = Read16(proc->localFile);
  SoSpacing(proc, LineSpacingTwips(proc->data));
}

void Attribute4On(FilterProc* proc, uint16_t) {
  Read16(proc->localFile);
  SetAttribute(proc, proc->data.attr4On, VW_ATTR_4, 1);
}

void Attribute4Off(FilterProc* proc, uint16_t) {
  SetAttribute(proc, proc->data.attr4On, VW_ATTR_4, 0);
}

void MarkOfControlD447(FilterProc* proc, uint16_t) { ReportMark(proc, VW_SPECIAL_CONTROL_D447); }

void Attribute12On(FilterProc* proc, uint16_t) {
  SetAttribute(proc, proc->data.attr12On, VW_ATTR_12, 1);
}

void Attribute12Off(FilterProc* proc, uint16_t) {
  SetAttribute(proc, proc->data.attr12On, VW_ATTR_12, 0);
}

void MarkOfControlD988(FilterProc* proc, uint16_t) { ReportMark(proc, VW_SPECIAL_CONTROL_D988); }

void MarkOfControlD989(FilterProc* proc, uint16_t) { ReportMark(proc, VW_SPECIAL_CONTROL_D989); }

// The layout is what a handler reads; a control too short for it is skipped
// whole, and the bytes a longer one carries past it are skipped after the
// handler's calls.  A later revision of a control may carry more.
constexpr ControlRow kControls[] = {
    {0xD1, 0x01, 4, false, CharacterSet},          // character set: set id, code page id
    {0xD1, 0x05, 5, false, Font},                  // font id, size value, 1 byte unused
    {0xD1, 0x15, 0, false, Character7C},           // the character 0x7C, reported at once
    {0xD1, 0x75, 4, false, IgnoreTwoValues},       // two 16-bit values, no effect
    {0xD1, 0x8A, 0, false, Attribute2On},          // attribute 2 on
    {0xD1, 0x8E, 0, false, Attribute2Off},         // attribute 2 off
    {0xD2, 0x01, 1, true, RecordTabStopControl},   // tab stops: units, then 3-byte entries
    {0xD2, 0x09, 1, false, LineSpacing},           // half lines, 1 byte
    {0xD2, 0x0D, 2, false, Justification},         // switch byte, check byte 0x64
    {0xD2, 0x11, 4, false, IndentReset},           // indents off; 4 bytes unused
    {0xD2, 0x15, 2, false, LineHeight},            // twips, 2 bytes
    {0xD4, 0x0A, 2, false, Attribute4On},          // attribute 4 on; 2 bytes unused
    {0xD4, 0x0E, 0, false, Attribute4Off},         // attribute 4 off
    {0xD4, 0x47, 0, false, MarkOfControlD447},     // special mark 8
    {0xD4, 0x72, 0, false, Attribute12On},         // attribute 12 on
    {0xD4, 0x76, 0, false, Attribute12Off},        // attribute 12 off
    {0xD9, 0x88, 0, false, MarkOfControlD988},     // special mark 9
    {0xD9, 0x89, 0, false, MarkOfControlD989},     // special mark 10
};

constexpr uint8_t kClasses[] = {0xD1, 0xD2, 0xD4, 0xD9};
constexpr int kClassCount = sizeof kClasses;

constexpr int ClassIndex(int controlClass) {
  for (int index = 0; index < kClassCount; ++index)
    if (kClasses[index] == controlClass) return index;
  return -1;
}

// One row per class byte, and a row of nulls (the last) for every other
// byte: a control costs two lookups and no scan.
using HandlerTable = std::array<std::array<const ControlRow*, 256>, kClassCount + 1>;

constexpr HandlerTable BuildHandlerTable() {
  HandlerTable table{};
  for (const ControlRow& row : kControls)
    table[static_cast<size_t>(ClassIndex(row.controlClass))][row.type] = &row;
  return table;
}

constexpr HandlerTable kHandlers = BuildHandlerTable();

constexpr std::array<uint8_t, 256> BuildClassRows() {
  std::array<uint8_t, 256> rows{};
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const int index = ClassIndex(byte);
    rows[static_cast<size_t>(byte)] = static_cast<uint8_t>(index < 0 ? kClassCount : index);
  }
  return rows;
}

constexpr std::array<uint8_t, 256> kClassRows = BuildClassRows();

}  // namespace

const ControlRow* FindControl(int16_t controlClass, int16_t type) {
  // Either byte may be the end of the data, -1: it matches nothing.
  if (static_cast<uint16_t>(controlClass) > 0xFF || static_cast<uint16_t>(type) > 0xFF)
    return nullptr;
  return kHandlers[kClassRows[static_cast<size_t>(controlClass)]][static_cast<size_t>(type)];
}

}  // namespace dcafft
