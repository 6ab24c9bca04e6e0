#include "render/formats.h"
#include "render/renderers.h"

namespace dcafft::host {

// Each line as its columns, a form feed where the document ends a page.
void TextDrawer::Draw(const Page& page) {
  for (const Line& line : page.lines) {
    out_.Append(line.text);
    out_.text().push_back('\n');
    out_.MaybeFlush();
  }
  if (page.endsWithMark) out_.Append("\f");
}

Conversion RenderText(const RenderJob& job) {
  if (job.reflow || job.width != 0) {
    ReflowRenderer renderer(job.page, job.sink, job.width);
    return RunRenderer(job, renderer);
  }
  TextRenderer renderer(job.page, job.sink);
  return RunRenderer(job, renderer);
}

}  // namespace dcafft::host
