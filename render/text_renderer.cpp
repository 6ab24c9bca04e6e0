#include "render/formats.h"
#include "render/renderers.h"

namespace dcafft::host {

// Each line as its columns, a form feed where the document ends a page.
void TextDrawer::Draw(const Page& page) {
  for (const Line& line : page.lines) {
    out_.Append(line.text);
    out_.Append("\n");
    out_.MaybeFlush();
  }
  if (page.endsWithMark) out_.Append("\f");
}

Conversion RenderText(const RenderJob& job) {
  TextRenderer renderer(job.page, job.sink);
  return RunRenderer(job, renderer);
}

}  // namespace dcafft::host
