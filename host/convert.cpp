#include "host/convert.h"

#include "host/renderers.h"

namespace dcafft::host {
namespace {

template <typename Renderer>
std::string Run(const Module& m, HostFile* file, Renderer& renderer) {
  FilterProc* proc = m.allocProc();
  if (proc == nullptr) return "out of memory";
  m.setUser(&renderer, nullptr, proc);
  LocalFile* local = nullptr;
  m.localUp(file, &local, proc);
  if (local == nullptr) {
    m.freeProc(proc);
    return "out of memory";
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
  return renderer.Finish() ? "" : "cannot write the output";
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
  return ".txt";
}

std::string ConvertDocument(const Module& module, HostFile* file, Format format,
                            const CodePage& page, Sink& sink, const std::string& title,
                            const PageSetup& setup, SheetFiles* sheets) {
  std::string why;
  switch (format) {
    case Format::kHtml: {
      HtmlRenderer renderer(page, sink, title, setup);
      return Run(module, file, renderer);
    }
    case Format::kPdf: {
      if (!SheetFontAvailable(&why)) return why;
      PdfRenderer renderer(page, sink, title, setup);
      return Run(module, file, renderer);
    }
    case Format::kPng: {
      if (!SheetFontAvailable(&why)) return why;
      if (sheets == nullptr) return "no place for the pictures";
      PngRenderer renderer(page, *sheets, setup);
      return Run(module, file, renderer);
    }
    case Format::kTrace: {
      TraceRenderer renderer(sink);
      return Run(module, file, renderer);
    }
    case Format::kText: break;
  }
  TextRenderer renderer(page, sink);
  return Run(module, file, renderer);
}

}  // namespace dcafft::host
