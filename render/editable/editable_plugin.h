// ODT and DOCX as a shared object of their own, libdcafft-editable.so in
// the library's private folder (lib/dcafft/): libxml2 and libzip, and what
// they link, are loaded by the first ODT or DOCX conversion instead of by
// every process that starts.  The paragraphs are gathered in the library
// and handed to the plugin's writers.  The entry point is one, with C
// linkage; what it hands over are this build's own types (EditableWriter,
// Sink, EditableDocument), which the plugin is built with by the same
// build.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "render/editable/editable.h"
#include "system/sink.h"

namespace dcafft::host {

// What the plugin offers: OdtWriter and DocxWriter (editable.h).  held is
// the conversion's slot for what a sink throws inside libxml2's or
// libzip's callbacks (HeldExceptionSlot() of the caller, system/sink.h),
// lent to the plugin's code for every call of the writer it makes.
struct EditablePlugin {
  std::unique_ptr<EditableWriter> (*makeOdt)(std::exception_ptr* held, Sink& out, const EditableDocument& document);
  std::unique_ptr<EditableWriter> (*makeDocx)(std::exception_ptr* held, Sink& out, const EditableDocument& document);
};

}  // namespace dcafft::host

extern "C" {
typedef const dcafft::host::EditablePlugin* (*dcafft_editable_plugin_fn)(void);
}

// The file, in the private folder beside libdcafft-convert, and the entry
// point's name, which changes with the table: a plugin left from another
// build is refused rather than called wrongly.
#define DCAFFT_EDITABLE_PLUGIN_FILE "libdcafft-editable.so"
#define DCAFFT_EDITABLE_PLUGIN_SYMBOL "dcafft_editable_plugin_1"

namespace dcafft::host {

// The writers of the plugin, or where the build links them in
// (DCAFFT_LINKED_DRAWERS: the fuzzers) the same writers linked; null when
// the plugin cannot be loaded, with why ("cannot load PATH: REASON").
// Loaded once for the process (render/plugin_loader.h).
const EditablePlugin* EditableWriters(std::string* why);

}  // namespace dcafft::host
