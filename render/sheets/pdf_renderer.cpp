#include <cairo-pdf.h>
#include <cairo.h>

#include "render/sheets/cairo_sink.h"
#include "render/sheets/sheets.h"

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

}  // namespace

struct PdfDrawer::Surface {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

PdfDrawer::PdfDrawer(Sink& sink, const std::string& title, const PageSetup& setup)
    : SheetDrawer(setup), pdf_(std::make_unique<Surface>()) {
  pdf_->surface = cairo_pdf_surface_create_for_stream(WriteToSink, &sink, setup.width, setup.height);
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_TITLE, ValidUtf8(title).c_str());
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_CREATOR, "dcafft");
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
  return cairo_status(pdf_->cr) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_status(pdf_->surface) == CAIRO_STATUS_SUCCESS;
}

Conversion RenderPdf(const RenderJob& job) {
  std::string why;
  if (!SheetFontAvailable(&why)) return {Conversion::kCannotDraw, why};
  PdfRenderer renderer(job.page, job.sink, job.title, job.setup);
  return RunRenderer(job, renderer);
}

}  // namespace dcafft::host
