// One document through the module, as a host engine reads it.
#pragma once

#include <string>

#include "host/code_page.h"
#include "host/module.h"
#include "host/renderers.h"
#include "host/sink.h"

namespace dcafft::host {

enum class Format { kText, kHtml, kTrace, kPdf, kPng };

const char* Extension(Format format);  // ".txt", ".html", ".jsonl", ".pdf", ".png"

// Reads the document behind file and renders it to sink.  Returns the empty
// string on success, else the reason it failed.  HTML, PDF and PNG are laid
// out on setup's paper; PNG writes each sheet to sheets (sink is not used).
std::string ConvertDocument(const Module& module, HostFile* file, Format format,
                            const CodePage& page, Sink& sink, const std::string& title,
                            const PageSetup& setup = {}, SheetFiles* sheets = nullptr);

}  // namespace dcafft::host
