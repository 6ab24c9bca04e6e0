// One document through the module, as a host engine reads it.
#pragma once

#include <string>

#include "host/code_page.h"
#include "host/file_source.h"
#include "host/module.h"
#include "host/renderers.h"
#include "host/sink.h"

namespace dcafft::host {

// The output formats.  Adding one: a value here, its extension and renderer
// in convert.cpp, its name in kFormats (and in the library's Built() when
// some builds lack it).
enum class Format { kText, kHtml, kTrace, kPdf, kPng };

struct FormatName {
  const char* name;
  Format format;
};
inline constexpr FormatName kFormats[] = {
    {"text", Format::kText}, {"html", Format::kHtml}, {"trace", Format::kTrace},
    {"pdf", Format::kPdf},   {"png", Format::kPng}};

const char* Extension(Format format);  // ".txt", ".html", ".jsonl", ".pdf", ".png"

struct Conversion {
  enum Outcome { kDone, kReadFailed, kWriteFailed, kNoMemory, kCannotDraw } outcome = kDone;
  std::string reason;  // for kReadFailed: "cannot read: REASON"
};

// Reads the document behind source and renders it to sink.  The module
// takes a failed read for the end of the data, so the file object's record
// is checked after reading: a read failure wins over what was rendered.
// HTML, PDF and PNG are laid out on setup's paper; PNG writes each sheet to
// sheets (sink is not used), and fails with kCannotDraw without them.
Conversion ConvertDocument(const Module& module, FileSource& source, Format format,
                           const CodePage& page, Sink& sink, const std::string& title,
                           const PageSetup& setup = {}, SheetFiles* sheets = nullptr);

// Reads the whole document through the module with renderer's routines
// registered; false when the module could not allocate.
template <typename Renderer>
bool ReadThrough(const Module& module, HostFile* file, Renderer& renderer);

}  // namespace dcafft::host

#include "host/routines.h"

namespace dcafft::host {

template <typename Renderer>
bool ReadThrough(const Module& m, HostFile* file, Renderer& renderer) {
  FilterProc* proc = m.allocProc();
  if (proc == nullptr) return false;
  m.setUser(&renderer, nullptr, proc);
  LocalFile* local = nullptr;
  m.localUp(file, &local, proc);
  if (local == nullptr) {
    m.freeProc(proc);
    return false;
  }
  RegisterRoutines<Renderer>(m, proc);
  FileInfo info{};
  m.streamOpen(local, 0, nullptr, &info, proc);
  m.streamSection(local, proc);
  while (m.streamRead(local, proc) == 0) {
  }
  HostFile* back = nullptr;
  m.localDown(local, &back);
  m.freeProc(proc);
  return true;
}

}  // namespace dcafft::host
