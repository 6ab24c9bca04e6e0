/*
 * Picks the renderer for a format and drives one document through the module into it.
 * ConvertDocument builds the renderer on its stack and hands it to Run, which reads the whole
 * document, finishes the renderer and then settles the outcome.
 */
#include "host/convert.h"

#include "host/renderers.h"

namespace dcafft::host {
namespace {

template <typename Renderer>
Conversion Run(const Module& m, FileSource& source, Renderer& renderer) {
  if (!ReadThrough(m, source.host(), renderer)) return {Conversion::kNoMemory, "out of memory"};
  const bool written = renderer.Finish();
  // Checked before written, so a read failure hides a write failure. FinishFreshBytes goes first
  // because it can record an error of its own.
  if (!source.FinishFreshBytes() || !source.Failure().empty())
    return {Conversion::kReadFailed, source.Failure()};
  if (!written) return {Conversion::kWriteFailed, "cannot write"};
  return {};
}

}  // namespace

const char* Extension(Format format) {
  switch (format) {
    case Format::kHtml: return ".html";
    case Format::kTrace: return ".jsonl";
    case Format::kPdf: return ".pdf";
    case Format::kPng: return ".png";
    case Format::kText: break;
  }
  // Text leaves the switch and ends here, as does a value outside the enum.
  return ".txt";
}

Conversion ConvertDocument(const Module& module, FileSource& source, Format format,
                           const CodePage& page, Sink& sink, const std::string& title,
                           const PageSetup& setup, SheetFiles* sheets) {
  // Only the sheet formats use it, so a build without them leaves it unused.
  [[maybe_unused]] std::string why;
  switch (format) {
    case Format::kHtml: {
      HtmlRenderer renderer(page, sink, title, setup);
      return Run(module, source, renderer);
    }
#if DCAFFT_HOST_SHEETS
    case Format::kPdf: {
      // Asked before the renderer exists, so a missing font ends the conversion with the source
      // still unread.
      if (!SheetFontAvailable(&why)) return {Conversion::kCannotDraw, why};
      PdfRenderer renderer(page, sink, title, setup);
      return Run(module, source, renderer);
    }
    case Format::kPng: {
      if (!SheetFontAvailable(&why)) return {Conversion::kCannotDraw, why};
      if (sheets == nullptr) return {Conversion::kCannotDraw, "png writes a file per page, and no place for them was given"};
      PngRenderer renderer(page, *sheets, setup);
      return Run(module, source, renderer);
    }
#else
    case Format::kPdf:
    case Format::kPng:
      (void)sheets;
      return {Conversion::kCannotDraw, "PDF and PNG are not built into this program"};
#endif
    case Format::kTrace: {
      TraceRenderer renderer(sink);
      return Run(module, source, renderer);
    }
    case Format::kText: break;
  }
  TextRenderer renderer(page, sink);
  return Run(module, source, renderer);
}

}  // namespace dcafft::host
