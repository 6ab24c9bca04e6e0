// Feeds the converter's text, HTML, PDF, ODT and DOCX renderers arbitrary
// sequences of routine calls, as a module (ours or another) might make
// them, and checks that the output stays well formed and in proportion to
// the calls, and that text and HTML come out the same when the characters
// come as runs; reflowed text, whose words stay the same wrapped, within
// the width; and that ODT and DOCX are packages libzip reads back whole
// (checksums included) with every XML part well formed, namespaces too.
#include <cairo.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <zip.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "render/editable/editable.h"
#include "render/paragraphs.h"
#include "render/renderers.h"
#include "fuzz/sheet_fonts.h"
#include "render/sheets/font_caches.h"
#include "render/sheets/sheets.h"

using namespace dcafft::host;

namespace {

size_t Count(const std::string& text, const char* what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// With runs, consecutive characters go to OnText, a run ending after a code
// with bit 8 set (the renderers take the low byte alone) and before any
// other call.
template <typename R>
void Play(FuzzedDataProvider& in, R& r, bool runs = false) {
  std::vector<uint8_t> text;
  const auto put = [&](uint16_t code) {
    if (!runs) return r.OnChar(code);
    text.push_back(static_cast<uint8_t>(code));
    if (code & 0x100) {
      r.OnText(text.data(), static_cast<uint32_t>(text.size()));
      text.clear();
    }
  };
  while (in.remaining_bytes() > 0) {
    const int call = in.ConsumeIntegralInRange(0, 9);
    if (call != 0 && call != 7 && !text.empty()) {
      r.OnText(text.data(), static_cast<uint32_t>(text.size()));
      text.clear();
    }
    switch (call) {
      case 0: put(in.ConsumeIntegral<uint16_t>()); break;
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
      case 8: r.OnBackspace(0x16, in.ConsumeIntegralInRange<uint16_t>(0, 3)); break;
      case 9: r.OnLineEnd(in.PickValueInArray<uint8_t>({0x06, 0x0C, 0x0D, 0x15, 0x3A})); break;
      default: put(0x40); break;
    }
  }
  if (!text.empty()) r.OnText(text.data(), static_cast<uint32_t>(text.size()));
}

template <typename R, typename... Args>
std::string Output(const uint8_t* bytes, size_t size, bool runs, Args&&... args) {
  FuzzedDataProvider in(bytes, size);
  StringSink sink;
  R r(DefaultCodePage(), sink, std::forward<Args>(args)...);
  Play(in, r, runs);
  r.Finish();
  return sink.text;
}

// Each part of the package read back and parsed; false for anything amiss.
bool WellFormedPackage(const std::string& bytes, const char* first) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (zip == nullptr) {
    if (source != nullptr) zip_source_free(source);
    return false;
  }
  bool ok = zip_get_num_entries(zip, 0) > 1 && std::string(zip_get_name(zip, 0, 0)) == first;
  for (zip_int64_t i = 0; ok && i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_file_t* file = nullptr;
    ok = zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
         (file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0)) != nullptr;
    if (!ok) break;
    std::string part(st.size, '\0');
    ok = zip_fread(file, part.data(), part.size()) == static_cast<zip_int64_t>(part.size());
    ok = zip_fclose(file) == 0 && ok;  // the checksum
    if (!ok || std::string(st.name) == "mimetype") continue;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, part.data(), static_cast<int>(part.size()), st.name, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    ok = doc != nullptr && ctxt->wellFormed && ctxt->nsWellFormed;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
  }
  zip_close(zip);
  return ok;
}

template <typename Writer>
std::string PackageOf(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  StringSink sink;
  PageSetup setup;
  setup.width = 200 + size % 400;
  setup.margin = size % 90;
  Writer writer(sink, {"fuzz <&>\x01", "de-CH", setup});
  ParagraphBuilder builder(DefaultCodePage(), writer);
  Play(in, builder, true);  // the builder takes characters as runs only
  if (!builder.Finish()) std::abort();
  return sink.text;
}

}  // namespace

// The sheets' fonts made before the first input (fuzz/sheet_fonts.h says why).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dcafft::fuzz::MakeSheetFontsFirst();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Each call adds at most a line's padding (1000 columns) and a few tags.
  const size_t bound = 4096 + size * 1200;
  {
    const std::string out = Output<TextRenderer>(bytes, size, false);
    if (out.size() > bound) std::abort();
    if (Output<TextRenderer>(bytes, size, true) != out) std::abort();
  }
  {
    const std::string out = Output<HtmlRenderer>(bytes, size, false, "fuzz <&>");
    if (Output<HtmlRenderer>(bytes, size, true, "fuzz <&>") != out) std::abort();
    if (out.size() > bound * 8) std::abort();
    if (Count(out, "<div") != Count(out, "</div>")) std::abort();
    if (Count(out, "<span") != Count(out, "</span>")) std::abort();
    if (out.find("<&>") != std::string::npos) std::abort();  // the title is escaped
  }
  {
    // The paragraphs take characters as runs alone.
    const std::string out = Output<ReflowRenderer>(bytes, size, true, 0u);
    if (out.size() > bound) std::abort();
    const std::string wrapped = Output<ReflowRenderer>(bytes, size, true, 10u);
    const auto words = [](const std::string& text) {
      std::vector<std::string> w(1);
      for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f') w.back() += c;
        else if (!w.back().empty()) w.emplace_back();
      }
      return w;
    };
    if (words(wrapped) != words(out)) std::abort();
    // Words one blank apart, no line past the width but one word (a
    // character the code page makes a line feed may split one here).
    if (wrapped.find("  ") != std::string::npos) std::abort();
    for (size_t at = 0; at < wrapped.size();) {
      size_t end = wrapped.find('\n', at);
      if (end == std::string::npos) end = wrapped.size();
      const std::string line = wrapped.substr(at, end - at);
      at = end + 1;
      size_t columns = 0;
      for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\f';
      if (columns > 10 && line.find(' ') != std::string::npos) std::abort();
    }
  }
  if (size <= 1 << 16) {  // compressing and parsing back is slow; the writers need no long inputs
    if (!WellFormedPackage(PackageOf<OdtWriter>(bytes, size), "mimetype")) std::abort();
    if (!WellFormedPackage(PackageOf<DocxWriter>(bytes, size), "[Content_Types].xml")) std::abort();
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
    // The catalog is always found in cairo's output, however it was written.
    if (sink.text.find("/Lang (en)", sink.text.rfind("/Type /Catalog")) == std::string::npos) std::abort();
  }
  return 0;
}
