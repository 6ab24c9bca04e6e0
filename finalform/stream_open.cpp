// Beginning a document: the opening values and the section start.
#include "finalform/stream_open.h"

#include <cstring>

#include "finalform/output_routines.h"

namespace dcafft {
namespace {
// Opening fills the host's record and resets the state silently; starting the section then only
// sets the reader and reports.
constexpr char kFormatName[] = VW_FORMAT_NAME;
// Equal sizes let the copy fill the name field exactly, terminating NUL included.
static_assert(sizeof kFormatName == sizeof FileInfo::name);
}  // namespace

void OpenDocument(FilterProc* proc, LocalFile* file, void* fileInfo) {
  auto* record = static_cast<unsigned char*>(fileInfo);
  const uint32_t typeId = VW_FILE_TYPE_ID;
  const uint32_t charSet = VW_CHARSET_DOCUMENT;
  std::memcpy(record + offsetof(FileInfo, typeId), &typeId, sizeof typeId);
  std::memcpy(record + offsetof(FileInfo, charSet), &charSet, sizeof charSet);
  std::memcpy(record + offsetof(FileInfo, name), kFormatName, sizeof kFormatName);

  proc->localFile = file;
  // streamPos, the indents and the script shift keep what they hold.
  ProcData& data = proc->data;
  data.attr2On = 0;
  data.attr4On = 0;
  data.attr12On = 0;
  data.fontId = 0;
  data.fontSize = kOpeningFontSize;
  // RestoreTabStops seeks here; at 0 it announces an empty list unless the document itself begins
  // with a tab-stop control.
  data.tabCtlPos = 0;
  data.indentLevel = 0;
  data.tabCount = 0;
  data.lineHeight = kOpeningLineHeight;
  data.lineSpacing = kOpeningLineSpacing;
  data.alignment = VW_ALIGN_LEFT;
  // IndentColumn ignores tabCount and walks entries while they are positive, so leftover stops
  // would shift indents; zeros give column 5.
  std::memset(data.tabStops, 0, sizeof data.tabStops);
}

void StartSection(FilterProc* proc, LocalFile* file) {
  proc->localFile = file;
  SoSectionStart(proc);
  SoCharSet(proc, VW_CHARSET_DOCUMENT);
}

}  // namespace dcafft
