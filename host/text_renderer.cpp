#include "host/renderers.h"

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

}  // namespace dcafft::host
