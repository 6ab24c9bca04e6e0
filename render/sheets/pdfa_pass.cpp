// PDF/A-2b from cairo's tagged PDF, in one pass through qpdf, which adds
// what an archival PDF needs and cairo cannot write: the XMP metadata
// naming the conformance, the sRGB output intent, each CID font's
// /CIDToGIDMap, the catalog's language, dates in the PDF's own form and a
// trailer /ID.  Built as libdcafft-pdfa.so, loaded by the library on the
// first PDF/A conversion (pdfa_plugin.h), and as C++17: qpdf 11.3's
// headers do not build as C++20 with clang 14 (a vector of a type not yet
// complete).
#include "render/sheets/pdfa_plugin.h"

#include <unistd.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "render/sheets/srgb_profile.h"

namespace dcafft::host {
namespace {

// qpdf's output onto the caller's write, in pieces of the same size.  A
// write that refuses one, or memory running out as a piece is gathered, is
// told nothing more; either is read after the writing, since qpdf hands its
// last bytes over from a destructor, where nothing may throw.
class WritePipeline final : public Pipeline {
 public:
  WritePipeline(dcafft_pdfa_write_fn handOver, void* user) : Pipeline("output", nullptr), write_(handOver), user_(user) {
    pending_.reserve(kChunk);
  }
  void write(unsigned char const* data, size_t length) override {
    if (refused_) return;
    try {
      pending_.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
      refused_ = outOfMemory_ = true;
      return;
    }
    if (pending_.size() >= kChunk) Hand();
  }
  void finish() override { Hand(); }
  bool refused() const { return refused_; }
  bool outOfMemory() const { return outOfMemory_; }

 private:
  static constexpr size_t kChunk = 1 << 16;
  void Hand() {
    if (!refused_ && !pending_.empty()) {
      const int answer = write_(user_, pending_.data(), pending_.size());
      refused_ = answer != DCAFFT_PDFA_WRITE_ON;
      outOfMemory_ = answer == DCAFFT_PDFA_WRITE_NO_MEMORY;
    }
    pending_.clear();
  }
  dcafft_pdfa_write_fn write_;
  void* user_;
  std::string pending_;
  bool refused_ = false;
  bool outOfMemory_ = false;
};

struct Dates {
  std::string pdf;  // "D:20231114221320+00'00'", the Info dictionary's
  std::string xmp;  // "2023-11-14T22:13:20+00:00", the same instant as XMP writes it
};

Dates DatesOf(int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&t, &utc);
  char pdf[32];
  char xmp[32];
  std::strftime(pdf, sizeof pdf, "D:%Y%m%d%H%M%S+00'00'", &utc);
  std::strftime(xmp, sizeof xmp, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
  return {pdf, xmp};
}

// Text as the content of an XML element.  The title came through cairo as
// UTF-8 of characters XML carries (pdf_renderer.cpp's ValidUtf8).
std::string XmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Xmp(const std::string& title, const std::string& creator, const std::string& producer,
                const Dates& dates) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\"\n"
         "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n"
         "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
         "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
         "   <pdfaid:part>2</pdfaid:part>\n"
         "   <pdfaid:conformance>B</pdfaid:conformance>\n"
         "   <dc:format>application/pdf</dc:format>\n"
         "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
         XmlText(title) +
         "</rdf:li></rdf:Alt></dc:title>\n"
         "   <xmp:CreatorTool>" +
         XmlText(creator) + "</xmp:CreatorTool>\n   <xmp:CreateDate>" + dates.xmp +
         "</xmp:CreateDate>\n   <xmp:ModifyDate>" + dates.xmp + "</xmp:ModifyDate>\n   <xmp:MetadataDate>" +
         dates.xmp + "</xmp:MetadataDate>\n   <pdf:Producer>" + XmlText(producer) +
         "</pdf:Producer>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

std::string TextOf(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle value = dict.getKey(key);
  return value.isString() ? value.getUTF8Value() : std::string();
}

// Whether anything drawn on the page is composited: a graphics state that
// is not opaque or blends, or an XObject with a mask or a group of its own.
// cairo gives every page a transparency group; one with nothing to
// composite is dropped, as an archival file carries none it does not need.
bool Composites(QPDFObjectHandle page) {
  QPDFObjectHandle resources = page.getKey("/Resources");
  if (!resources.isDictionary()) return false;
  QPDFObjectHandle states = resources.getKey("/ExtGState");
  if (states.isDictionary()) {
    for (auto& [name, state] : states.ditems()) {
      if (!state.isDictionary()) continue;
      for (const char* alpha : {"/CA", "/ca"}) {
        QPDFObjectHandle value = state.getKey(alpha);
        if (value.isNumber() && value.getNumericValue() < 1) return true;
      }
      QPDFObjectHandle mask = state.getKey("/SMask");
      if (!mask.isNull() && !mask.isNameAndEquals("/None")) return true;
      QPDFObjectHandle blend = state.getKey("/BM");
      if (!blend.isNull() && !blend.isNameAndEquals("/Normal") && !blend.isNameAndEquals("/Compatible")) return true;
    }
  }
  QPDFObjectHandle objects = resources.getKey("/XObject");
  if (objects.isDictionary())
    for (auto& [name, object] : objects.ditems())
      if (object.isStream() && (object.getDict().hasKey("/SMask") || object.getDict().hasKey("/Group"))) return true;
  return !resources.getKey("/Pattern").isNull() || !resources.getKey("/Shading").isNull();
}

void MakeArchival(QPDF& pdf, const std::string& language, const Dates& dates) {
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    pdf.getTrailer().replaceKey("/Info", info);
  }
  // cairo dates a file given a date without the "D:" a PDF date begins
  // with; these stand for both, and XMP says the same.
  info.replaceKey("/CreationDate", QPDFObjectHandle::newString(dates.pdf));
  info.replaceKey("/ModDate", QPDFObjectHandle::newString(dates.pdf));
  QPDFObjectHandle metadata =
      pdf.newStream(Xmp(TextOf(info, "/Title"), TextOf(info, "/Creator"), TextOf(info, "/Producer"), dates));
  metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
  metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
  root.replaceKey("/Metadata", metadata);  // left unfiltered by the writer, as XMP must be

  QPDFObjectHandle profile = pdf.newStream(std::string(reinterpret_cast<const char*>(kSrgbProfile), kSrgbProfileSize));
  profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
  QPDFObjectHandle intent = QPDFObjectHandle::parse(
      "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1)"
      " /Info (sRGB IEC61966-2.1) /RegistryName (http://www.color.org) >>");
  intent.replaceKey("/DestOutputProfile", profile);
  root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({pdf.makeIndirectObject(intent)}));
  if (!language.empty()) root.replaceKey("/Lang", QPDFObjectHandle::newUnicodeString(language));

  // cairo leaves out the map of some CID fonts (the one a no-break space
  // is drawn from); its glyphs are numbered as their CIDs, which a
  // missing map means, and an archival file must say so.
  for (QPDFObjectHandle object : pdf.getAllObjects())
    if (object.isDictionaryOfType("/Font", "/CIDFontType2") && !object.hasKey("/CIDToGIDMap"))
      object.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
  for (QPDFObjectHandle page : pdf.getAllPages())
    if (page.hasKey("/Group") && !Composites(page)) page.removeKey("/Group");
}

void SetReason(dcafft_pdfa_failure* failure, const std::string& reason) {
  if (failure == nullptr) return;
  const size_t size = std::min(reason.size(), sizeof failure->reason - 1);
  std::memcpy(failure->reason, reason.data(), size);
  failure->reason[size] = '\0';
}

// Whether qpdf's message is of memory running out: its writer passes on
// what fails as it copies a stream as an error of its own with the
// other's words (std::bad_alloc, zlib's), and gnutls, making the /ID's
// digest, says so in its words.
bool OutOfMemory(std::string_view message) {
  for (const char* words : {"std::bad_alloc", "zlib memory error", "insufficient memory",
                            "Internal error in memory allocation"})
    if (message.find(words) != std::string_view::npos) return true;
  return false;
}

// qpdf takes an exception while reading an object, memory running out
// among them, for damage in the file: it warns and reads the object as
// null, and writes a file without it.  cairo's file has no damage, so a
// warning fails the pass, as memory where an allocation failed.
void FailOnWarnings(QPDF& pdf) {
  if (!pdf.anyWarnings()) return;
  const std::vector<QPDFExc> warnings = pdf.getWarnings();
  for (const QPDFExc& warning : warnings)
    if (OutOfMemory(warning.what())) throw std::bad_alloc();
  throw warnings.front();
}


}  // namespace
}  // namespace dcafft::host

extern "C" __attribute__((visibility("default"))) int dcafft_pdfa_pass_1(int drawn, const char* language,
                                                                      int64_t seconds, dcafft_pdfa_write_fn write,
                                                                      void* user, dcafft_pdfa_failure* failure) {
  using namespace dcafft::host;
  int outcome = DCAFFT_PDFA_DONE;
  FILE* file = nullptr;
  try {
    file = fdopen(drawn, "rb");
    if (file == nullptr) {
      const int error = errno;
      close(drawn);
      if (error == ENOMEM) return DCAFFT_PDFA_NO_MEMORY;  // the FILE itself
      SetReason(failure, std::string("cannot make the PDF/A: cannot read the drawn PDF: ") + std::strerror(error));
      return DCAFFT_PDFA_FAILED;
    }
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // Closed here, after qpdf: it would leak it when memory runs out
    // before it has taken it.
    pdf.processFile("the drawn PDF", file, false);
    MakeArchival(pdf, language != nullptr ? language : "", DatesOf(seconds));
    FailOnWarnings(pdf);
    WritePipeline pipeline(write, user);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    writer.setDeterministicID(true);  // from the content, which the date is part of
    writer.write();
    FailOnWarnings(pdf);
    if (pipeline.outOfMemory()) outcome = DCAFFT_PDFA_NO_MEMORY;
    else if (pipeline.refused()) outcome = DCAFFT_PDFA_WRITE_FAILED;
  } catch (const std::bad_alloc&) {
    outcome = DCAFFT_PDFA_NO_MEMORY;
  } catch (const std::exception& e) {
    if (OutOfMemory(e.what())) {
      outcome = DCAFFT_PDFA_NO_MEMORY;
    } else {
      outcome = DCAFFT_PDFA_FAILED;
      SetReason(failure, std::string("cannot make the PDF/A: ") + e.what());
    }
  } catch (...) {
    outcome = DCAFFT_PDFA_FAILED;
    SetReason(failure, "cannot make the PDF/A");
  }
  if (file != nullptr) std::fclose(file);
  return outcome;
}
