// The output formats, one row each: a format is its row in formats.cpp and
// its renderer's file.  Whatever names a format (the library's list and
// extensions, text or bytes, a file per page) reads it from this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codepages/code_page.h"
#include "host/file_source.h"
#include "host/module.h"
#include "host/read_through.h"
#include "render/declared_code_page.h"
#include "render/paper.h"
#include "render/renderers.h"
#include "system/sink.h"

namespace dcafft::host {

struct Conversion {
  // kWriteFailed: the sink refused the output; kScratchFailed: the
  // renderer's own temporary files could not be written (ODT, DOCX), the
  // output not begun.
  enum Outcome { kDone, kReadFailed, kWriteFailed, kNoMemory, kCannotDraw, kScratchFailed } outcome = kDone;
  std::string reason;  // for kReadFailed: "cannot read: REASON"; kScratchFailed: what failed and why
  int error = 0;       // for kReadFailed: the system's errno (0: the file shrank); kScratchFailed: errno or 0
};

// What a renderer is handed: the document through the module, and where
// its output goes.
struct RenderJob {
  const Module& module;
  FileSource& source;
  const CodePage& page;
  Sink& sink;              // the output of a format of one file
  const std::string& title;
  const std::string& language;  // of the text, a language tag, for HTML, PDF, ODT and DOCX
  const PageSetup& setup;  // the paper of HTML, PDF, PNG, ODT and DOCX
  SheetFiles* sheets;      // the files of a format of a file per page
  CodePageUse* codePages = nullptr;  // whether to follow the document's declared pages, and what it did
  bool reflow = false;     // text: one paragraph a line (renderers.h, ReflowWriter)
  unsigned width = 0;      // text: reflowed and wrapped at this many characters; 0: not wrapped
  // The date of PDF, ODT and DOCX in seconds since 1970 (SOURCE_DATE_EPOCH);
  // none: the PDF is dated now, ODT and DOCX are not dated.
  std::optional<int64_t> date;
};

using RenderFunction = Conversion (*)(const RenderJob& job);

// The renderers of one file each (PDF and PNG: sheets/sheets.h; ODT and
// DOCX: editable/editable.h).
Conversion RenderText(const RenderJob& job);
Conversion RenderHtml(const RenderJob& job);
Conversion RenderTrace(const RenderJob& job);

struct FormatInfo {
  const char* name;       // "text"
  const char* extension;  // ".txt"
  const char* summary;    // what it makes, for people: the command's help
  bool text;              // UTF-8 text, else bytes
  bool filePerPage;       // writes each page to job.sheets, not to job.sink
  RenderFunction render;  // null where this build does not make it
};

// The formats in the order the library lists them; *count of them.
const FormatInfo* Formats(size_t* count);
// The row named name, built or not; null for none.
const FormatInfo* FindFormat(std::string_view name);

// Reads the document behind job.source through the module into renderer.
// The module takes a failed read for the end of the data, so the file
// object's record is checked after reading: a read failure wins over what
// was rendered.
template <typename Renderer>
Conversion RunRenderer(const RenderJob& job, Renderer& renderer) {
  if constexpr (requires { renderer.FollowCodePages(job.codePages); }) renderer.FollowCodePages(job.codePages);
  if (!ReadThrough(job.module, job.source.host(), renderer)) return {Conversion::kNoMemory, "out of memory"};
  const bool written = renderer.Finish();
  if (!job.source.FinishFreshBytes() || job.source.ReadFailure()) {
    const Failure failure = job.source.ReadFailure();
    return {Conversion::kReadFailed, failure.reason, failure.error};
  }
  if (!written) return {Conversion::kWriteFailed, "cannot write"};
  return {};
}

}  // namespace dcafft::host
