// ODT and DOCX through the writers of libdcafft-editable.so, loaded by the
// first conversion to either (editable_plugin.h); the paragraphs are the
// library's own.
#include <string>

#include "render/editable/editable.h"
#include "render/editable/editable_plugin.h"

#if DCAFFT_LINKED_DRAWERS
extern "C" const dcafft::host::EditablePlugin* dcafft_editable_plugin_1(void);
#else
#include "render/plugin_loader.h"
#endif

namespace dcafft::host {
namespace {

#if !DCAFFT_LINKED_DRAWERS
PluginLoader editableLoader{DCAFFT_EDITABLE_PLUGIN_FILE, DCAFFT_EDITABLE_PLUGIN_SYMBOL};
#endif

// Reads the document through a ParagraphBuilder into the writer made for
// the job; a failure of the writer's own files (kScratchFailed) is told
// apart from the sink refusing the package (kWriteFailed).
Conversion RenderParagraphs(const RenderJob& job, const char* format, bool docx) {
  std::string why;
  const EditablePlugin* writers = EditableWriters(&why);
  if (writers == nullptr) return {Conversion::kCannotDraw, std::string(format) + " is not available: " + why};
  const EditableDocument document{job.title, job.language, job.setup, job.date};
  const std::unique_ptr<EditableWriter> writer =
      (docx ? writers->makeDocx : writers->makeOdt)(HeldExceptionSlot(), job.sink, document);
  ParagraphBuilder builder(job.page, *writer);
  Conversion c = RunRenderer(job, builder);
  if (c.outcome == Conversion::kWriteFailed && !writer->outputRefused())
    c = {Conversion::kScratchFailed, writer->failure().reason, writer->failure().error};
  return c;
}

}  // namespace

#if DCAFFT_LINKED_DRAWERS
const EditablePlugin* EditableWriters(std::string*) { return dcafft_editable_plugin_1(); }
#else
const EditablePlugin* EditableWriters(std::string* why) {
  const auto entry = reinterpret_cast<dcafft_editable_plugin_fn>(editableLoader.Entry(why));
  return entry != nullptr ? entry() : nullptr;
}
#endif

Conversion RenderOdt(const RenderJob& job) { return RenderParagraphs(job, "ODT", false); }
Conversion RenderDocx(const RenderJob& job) { return RenderParagraphs(job, "DOCX", true); }

}  // namespace dcafft::host
