#include "host/convert.h"

#include "host/renderers.h"

namespace dcafft::host {
namespace {

template <typename Renderer>
Conversion Run(const Module& m, FileSource& source, Renderer& renderer) {
  if (!ReadThrough(m, source.host(), renderer)) return {Conversion::kNoMemory, "out of memory"};
  const bool written = renderer.Finish();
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
    case Format::kText: break;
  }
  return ".txt";
}

Conversion ConvertDocument(const Module& module, FileSource& source, Format format,
                           const CodePage& page, Sink& sink, const std::string& title) {
  switch (format) {
    case Format::kHtml: {
      HtmlRenderer renderer(page, sink, title);
      return Run(module, source, renderer);
    }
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
