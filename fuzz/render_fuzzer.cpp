// Feeds the converter's text, HTML and PDF renderers arbitrary sequences of
// routine calls, as a module (ours or another) might make them, and checks
// that the output stays well formed and in proportion to the calls.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "render/renderers.h"
#include "render/sheets/sheets.h"

using namespace dcafft::host;

namespace {

size_t Count(const std::string& text, const char* what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

template <typename R>
void Play(FuzzedDataProvider& in, R& r) {
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0: r.OnChar(in.ConsumeIntegral<uint16_t>()); break;
      case 1: r.OnSpecial(in.ConsumeIntegralInRange<uint16_t>(0, 12)); break;
      case 2: {
        TabStopDef d{in.ConsumeIntegralInRange(0, 5), in.ConsumeIntegral<int8_t>(), ' ',
                     in.ConsumeIntegral<int32_t>()};
        r.OnTabStop(&d);
        break;
      }
      case 3: r.OnBreak(in.ConsumeIntegralInRange<uint16_t>(1, 2), 0); break;
      case 4:
        r.OnFormat(in.PickValueInArray({8, 12, 13, 21, 23, 99}), in.ConsumeIntegral<int32_t>(),
                   in.ConsumeIntegralInRange(0, 1), in.ConsumeIntegral<int32_t>());
        break;
      case 5:
        r.OnFormat(8, in.PickValueInArray({2, 4, 10, 11, 12}), in.ConsumeIntegralInRange(0, 1), 0);
        break;
      case 6:
        if (in.ConsumeBool()) r.OnSpacing(3, in.ConsumeIntegral<int32_t>(), 0, 0);
        else r.OnFontSize(in.ConsumeIntegral<uint16_t>());
        break;
      default: r.OnChar(0x40); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Each call adds at most a line's padding (1000 columns) and a few tags.
  const size_t bound = 4096 + size * 1200;
  {
    FuzzedDataProvider in(bytes, size);
    StringSink sink;
    TextRenderer text(DefaultCodePage(), sink);
    Play(in, text);
    text.Finish();
    if (sink.text.size() > bound) std::abort();
  }
  {
    FuzzedDataProvider in(bytes, size);
    StringSink sink;
    HtmlRenderer html(DefaultCodePage(), sink, "fuzz <&>");
    Play(in, html);
    html.Finish();
    const std::string& out = sink.text;
    if (out.size() > bound * 8) std::abort();
    if (Count(out, "<div") != Count(out, "</div>")) std::abort();
    if (Count(out, "<span") != Count(out, "</span>")) std::abort();
    if (out.find("<&>") != std::string::npos) std::abort();  // the title is escaped
  }
  if (size <= 4096) {  // cairo is slow; the sheets' own logic needs no long inputs
    FuzzedDataProvider in(bytes, size);
    StringSink sink;
    PageSetup setup;
    setup.width = 200 + size % 400;
    setup.margin = size % 90;
    PdfRenderer pdf(DefaultCodePage(), sink, "fuzz <&>", setup);
    Play(in, pdf);
    if (!pdf.Finish() || sink.text.rfind("%PDF-", 0) != 0) std::abort();
  }
  return 0;
}
