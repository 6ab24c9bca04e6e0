#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "render/sheets/cairo_sink.h"
#include "render/sheets/sheets.h"
#include "system/times.h"

namespace dcafft::host {
namespace {

// cairo takes metadata as UTF-8; a file name need not be.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool valid = n > 0 && i + n <= text.size() && (n == 1 || b > 0xC1);
    for (size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    if (valid && b >= 0x20) out.append(text, i, n);
    else out += "\uFFFD";
    i += valid ? n : 1;
  }
  return out;
}

// The unsigned number that ends at text[end], or -1.
long long NumberBefore(std::string_view text, size_t end) {
  size_t begin = end;
  while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
  if (begin == end || end - begin > 12) return -1;
  return std::stoll(std::string(text.substr(begin, end - begin)));
}

// The number after key in dict ("/Root 24 0 R" for "/Root"), or -1.
long long NumberAfter(std::string_view dict, std::string_view key) {
  const size_t at = dict.find(key);
  if (at == std::string_view::npos) return -1;
  size_t begin = dict.find_first_not_of(" \r\n", at + key.size());
  if (begin == std::string_view::npos) return -1;
  size_t end = begin;
  while (end < dict.size() && end - begin < 12 && dict[end] >= '0' && dict[end] <= '9') ++end;
  return end == begin ? -1 : NumberBefore(dict, end);
}

}  // namespace

// cairo (1.16) has no way to give the document a language, so the PDF is
// passed through on its way to the sink, its catalog and trailer noted,
// and when it is complete an update is appended: the catalog again, with
// /Lang, and a cross-reference section for it that leads back to cairo's
// (/Prev).  Appending keeps the output streaming; the file stays one whole
// PDF as readers take an updated one.
class PdfDrawer::LanguageSink final : public Sink {
 public:
  LanguageSink(Sink& out, std::string language) : out_(out), language_(std::move(language)) {}

  bool Write(std::string_view bytes) override {
    if (!out_.Write(bytes)) return false;
    written_ += bytes.size();
    Note(bytes);
    return true;
  }

  // After cairo's last byte: the update, or nothing where the PDF is not
  // as cairo writes it (the language is then missing, the file as valid).
  bool Append() {
    if (language_.empty() || catalogNumber_ < 0 || !catalogDone_) return true;
    const size_t trailerAt = tail_.rfind("trailer");
    const size_t startAt = tail_.rfind("startxref");
    if (trailerAt == std::string::npos || startAt == std::string::npos || startAt < trailerAt) return true;
    std::string trailer = tail_.substr(trailerAt + 7, startAt - trailerAt - 7);
    const long long previous = NumberAfter(tail_.substr(startAt), "startxref");
    const size_t trailerEnd = trailer.rfind(">>");
    const size_t catalogEnd = catalog_.rfind(">>");
    if (previous < 0 || trailerEnd == std::string::npos || catalogEnd == std::string::npos ||
        NumberAfter(trailer, "/Root") != catalogNumber_ || catalog_.find("/Lang") != std::string::npos)
      return true;
    trailer.insert(trailerEnd, "   /Prev " + std::to_string(previous) + "\n");
    std::string update = std::to_string(catalogNumber_) + " 0 obj\n" + catalog_.substr(0, catalogEnd) +
                         "   /Lang (" + language_ + ")\n" + catalog_.substr(catalogEnd) + "\nendobj\n";
    const unsigned long long xref = written_ + update.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(written_));
    update += "xref\n" + std::to_string(catalogNumber_) + " 1\n" + entry + "trailer" + trailer +
              "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Write(update);
  }

 private:
  static constexpr std::string_view kCatalog = " 0 obj\n<< /Type /Catalog";
  static constexpr size_t kTail = 4096;  // holds cairo's trailer and startxref

  void Note(std::string_view bytes) {
    const size_t before = tail_.size();
    tail_.append(bytes);
    // A catalog these bytes begin or finish the opening of; the catalog
    // comes after the pages' content, so the last one wins.
    const size_t from = before - std::min(before, kCatalog.size());
    const size_t found = std::string_view(tail_).substr(from).rfind(kCatalog);
    if (found != std::string_view::npos && NumberBefore(tail_, from + found) >= 0) {
      catalogNumber_ = NumberBefore(tail_, from + found);
      catalog_ = tail_.substr(from + found + 7);
      catalogDone_ = false;
    } else if (catalogNumber_ >= 0 && !catalogDone_) {
      catalog_.append(bytes);
    }
    if (catalogNumber_ >= 0 && !catalogDone_) {
      if (const size_t end = catalog_.find("endobj"); end != std::string::npos) {
        catalog_.resize(end);
        while (!catalog_.empty() && (catalog_.back() == '\n' || catalog_.back() == '\r')) catalog_.pop_back();
        catalogDone_ = true;
      } else if (catalog_.size() > kTail) {
        catalogNumber_ = -1;  // not a catalog cairo wrote
      }
    }
    if (tail_.size() > 2 * kTail) tail_.erase(0, tail_.size() - kTail);
  }

  Sink& out_;
  const std::string language_;
  unsigned long long written_ = 0;  // bytes handed on: where the update starts
  long long catalogNumber_ = -1;    // the object number of the last catalog seen
  std::string catalog_;             // its dictionary
  bool catalogDone_ = false;        // its endobj seen
  std::string tail_;                // the last bytes written, kTail to twice that
};

struct PdfDrawer::Surface {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

PdfDrawer::PdfDrawer(Sink& sink, const std::string& title, const PageSetup& setup, const std::string& language,
                     std::optional<int64_t> date)
    : SheetDrawer(setup, true),
      out_(std::make_unique<LanguageSink>(sink, language)),
      pdf_(std::make_unique<Surface>()) {
  pdf_->surface = cairo_pdf_surface_create_for_stream(WriteToSink, out_.get(), setup.width, setup.height);
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_TITLE, ValidUtf8(title).c_str());
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_CREATOR, "dcafft");
  // The one thing that differs from run to run is cairo's creation date,
  // the current time in the local zone; a date given stands in UTC.
  if (date) {
    const std::string iso = Iso8601Seconds(*date);
    cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_CREATE_DATE, iso.c_str());
    cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_MOD_DATE, iso.c_str());
  }
  pdf_->cr = cairo_create(pdf_->surface);
}

PdfDrawer::~PdfDrawer() {
  cairo_destroy(pdf_->cr);
  cairo_surface_destroy(pdf_->surface);
}

cairo_t* PdfDrawer::BeginSheet() { return pdf_->cr; }

void PdfDrawer::EndSheet() { cairo_show_page(pdf_->cr); }

bool PdfDrawer::Finish() {
  EndSheets();
  cairo_surface_finish(pdf_->surface);
  if (cairo_status(pdf_->cr) == CAIRO_STATUS_NO_MEMORY || cairo_surface_status(pdf_->surface) == CAIRO_STATUS_NO_MEMORY)
    throw std::bad_alloc();
  return cairo_status(pdf_->cr) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_status(pdf_->surface) == CAIRO_STATUS_SUCCESS && out_->Append();
}

Conversion RenderPdf(const RenderJob& job) {
  std::string why;
  if (!SheetFontAvailable(&why)) return {Conversion::kCannotDraw, why};
  PdfRenderer renderer(job.page, job.sink, job.title, job.setup, job.language, job.date);
  return RunRenderer(job, renderer);
}

}  // namespace dcafft::host
