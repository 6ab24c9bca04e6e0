// One document through the module, as a host engine reads it.
#pragma once

#include <string>

#include "host/code_page.h"
#include "host/module.h"
#include "host/sink.h"

namespace dcafft::host {

enum class Format { kText, kHtml, kTrace };

const char* Extension(Format format);  // ".txt", ".html", ".jsonl"

// Reads the document behind file and renders it to sink.  Returns the empty
// string on success, else the reason it failed.
std::string ConvertDocument(const Module& module, HostFile* file, Format format,
                            const CodePage& page, Sink& sink, const std::string& title);

}  // namespace dcafft::host
