#include "host/renderers.h"

namespace dcafft::host {

// Each line as its columns, a form feed where the document ends a page.
void TextDrawer::Draw(const Page& page) {
  for (const Line& line : page.lines) {
    for (const TextRun& run : line.runs) out_.Append(run.text);
    out_.Append("\n");
    out_.MaybeFlush();
  }
  if (page.endsWithMark) out_.Append("\f");
}

}  // namespace dcafft::host
