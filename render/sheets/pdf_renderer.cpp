#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "render/sheets/cairo_sink.h"
#include "render/sheets/sheets.h"
#include "render/utf8.h"
#include "system/times.h"

namespace dcafft::host {
namespace {

// cairo takes metadata as UTF-8, and fails the whole file over a
// character it does not take (U+FFFE, a surrogate, an overlong form);
// a file name need not be UTF-8 at all.  Each such character, a control,
// or a byte that begins none becomes U+FFFD, which also leaves only
// characters XML carries, for PDF/A's XMP.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool formed = n > 0 && i + n <= text.size();
    for (size_t k = 1; formed && k < n; ++k) formed = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    bool valid = formed;
    if (formed) {
      constexpr char32_t kLeast[] = {0, 0x20, 0x80, 0x800, 0x10000};  // below: a control, an overlong form
      const char32_t c = DecodeUtf8(text.data() + i, n);
      valid = c >= kLeast[n] && c < 0x110000 && (c < 0xD800 || c > 0xDFFF) && (c < 0xFDD0 || c > 0xFDEF) &&
              (c & 0xFFFE) != 0xFFFE;
    }
    if (valid) out.append(text, i, n);
    else out += "\uFFFD";
    i += formed ? n : 1;  // one U+FFFD a character refused, one a stray byte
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
// PDF as readers take an updated one.  A date given to cairo comes out
// without the "D:" every PDF date begins with, so where it has one the
// document information goes into the update too, its dates mended.
class PdfDrawer::UpdateSink final : public Sink {
 public:
  UpdateSink(Sink& out, std::string language) : out_(out), language_(std::move(language)) {}

  bool Write(std::string_view bytes) override {
    if (refused_ || !out_.Write(bytes)) return !(refused_ = true);
    written_ += bytes.size();
    tail_.append(bytes);
    Note(catalog_, bytes);
    Note(info_, bytes);
    Trim();
    return true;
  }

  // After cairo's last byte: the update, or nothing where the PDF is not
  // as cairo writes it (the language is then missing, the file as valid).
  // False once any write was refused: cairo 1.16 does not report a refusal
  // of the writes it makes while finishing the file.
  bool Append() {
    if (refused_) return false;
    if (language_.empty() || catalog_.number < 0 || !catalog_.done) return true;
    const size_t trailerAt = tail_.rfind("trailer");
    const size_t startAt = tail_.rfind("startxref");
    if (trailerAt == std::string::npos || startAt == std::string::npos || startAt < trailerAt) return true;
    std::string trailer = tail_.substr(trailerAt + 7, startAt - trailerAt - 7);
    const long long previous = NumberAfter(tail_.substr(startAt), "startxref");
    const size_t trailerEnd = trailer.rfind(">>");
    const size_t catalogEnd = catalog_.dict.rfind(">>");
    if (previous < 0 || trailerEnd == std::string::npos || catalogEnd == std::string::npos ||
        NumberAfter(trailer, "/Root") != catalog_.number || catalog_.dict.find("/Lang") != std::string::npos)
      return true;
    trailer.insert(trailerEnd, "   /Prev " + std::to_string(previous) + "\n");
    // Each object of the update by number, where it starts.
    std::vector<std::pair<long long, unsigned long long>> offsets;
    std::string update;
    std::string info = info_.dict;
    if (info_.done && NumberAfter(trailer, "/Info") == info_.number && MendDates(&info)) {
      offsets.emplace_back(info_.number, written_);
      update += std::to_string(info_.number) + " 0 obj\n" + info + "\nendobj\n";
    }
    offsets.emplace_back(catalog_.number, written_ + update.size());
    update += std::to_string(catalog_.number) + " 0 obj\n" + catalog_.dict.substr(0, catalogEnd) + "   /Lang (" +
              language_ + ")\n" + catalog_.dict.substr(catalogEnd) + "\nendobj\n";
    const unsigned long long xref = written_ + update.size();
    std::sort(offsets.begin(), offsets.end());
    update += "xref\n";
    for (size_t i = 0; i < offsets.size();) {
      size_t run = 1;  // consecutive numbers make one subsection
      while (i + run < offsets.size() && offsets[i + run].first == offsets[i].first + static_cast<long long>(run)) ++run;
      update += std::to_string(offsets[i].first) + " " + std::to_string(run) + "\n";
      for (; run > 0; --run, ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", offsets[i].second);
        update += entry;
      }
    }
    update += "trailer" + trailer + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Write(update);
  }

 private:
  static constexpr size_t kTail = 4096;  // holds cairo's trailer and startxref

  // An object cairo writes once, known by how it opens, its dictionary
  // kept as it passes.
  struct Capture {
    std::string_view opening;  // from " 0 obj\n" on
    long long number = -1;     // the object number of the last one seen
    std::string dict;          // its dictionary
    bool done = false;         // its endobj seen
  };

  // "/CreationDate (20231114221320Z)" as "/CreationDate (D:20231114221320Z)",
  // and the same for /ModDate; false when neither needed it.
  static bool MendDates(std::string* dict) {
    bool mended = false;
    for (const std::string_view key : {"/CreationDate (", "/ModDate ("}) {
      const size_t at = dict->find(key);
      if (at == std::string::npos) continue;
      const size_t value = at + key.size();
      if (value < dict->size() && (*dict)[value] >= '0' && (*dict)[value] <= '9') {
        dict->insert(value, "D:");
        mended = true;
      }
    }
    return mended;
  }

  void Note(Capture& c, std::string_view bytes) {
    // tail_ ends with bytes; an opening these bytes begin or finish wins
    // over one before, since the last one is the one the trailer names.
    const size_t before = tail_.size() - bytes.size();
    const size_t from = before - std::min(before, c.opening.size());
    const size_t found = std::string_view(tail_).substr(from).rfind(c.opening);
    if (found != std::string_view::npos && NumberBefore(tail_, from + found) >= 0) {
      c.number = NumberBefore(tail_, from + found);
      c.dict = tail_.substr(from + found + 7);
      c.done = false;
    } else if (c.number >= 0 && !c.done) {
      c.dict.append(bytes);
    }
    if (c.number >= 0 && !c.done) {
      if (const size_t end = c.dict.find("endobj"); end != std::string::npos) {
        c.dict.resize(end);
        while (!c.dict.empty() && (c.dict.back() == '\n' || c.dict.back() == '\r')) c.dict.pop_back();
        c.done = true;
      } else if (c.dict.size() > kTail) {
        c.number = -1;  // not an object cairo wrote
      }
    }
  }

  void Trim() {
    if (tail_.size() > 2 * kTail) tail_.erase(0, tail_.size() - kTail);
  }

  Sink& out_;
  const std::string language_;
  unsigned long long written_ = 0;  // bytes handed on: where the update starts
  Capture catalog_{" 0 obj\n<< /Type /Catalog", -1, {}, false};
  Capture info_{" 0 obj\n<< /Producer (cairo ", -1, {}, false};
  std::string tail_;  // the last bytes written, kTail to twice that
  bool refused_ = false;  // a write was refused: nothing more is passed on
};

// Destroyed as a member, so that a constructor that throws after making
// the surface (memory running out for the title) destroys it too.
struct PdfDrawer::Surface {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

PdfDrawer::PdfDrawer(Sink& sink, const std::string& title, const PageSetup& setup, const std::string& language,
                     std::optional<int64_t> date)
    : SheetDrawer(setup, true),
      out_(std::make_unique<UpdateSink>(sink, language)),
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

PdfDrawer::~PdfDrawer() = default;

cairo_t* PdfDrawer::BeginSheet() { return pdf_->cr; }

void PdfDrawer::EndSheet() { cairo_show_page(pdf_->cr); }

bool PdfDrawer::Finish() {
  EndSheets();
  cairo_surface_finish(pdf_->surface);
  // cairo records a tag without checking its copy of the name, and the
  // nameless tag fails the finished file with a tag error; the tags drawn
  // are ours, named and balanced (BeginInk), so such an error is memory
  // that ran out.
  for (const cairo_status_t status : {cairo_status(pdf_->cr), cairo_surface_status(pdf_->surface)})
    if (status == CAIRO_STATUS_NO_MEMORY || status == CAIRO_STATUS_TAG_ERROR) throw std::bad_alloc();
  return cairo_status(pdf_->cr) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_status(pdf_->surface) == CAIRO_STATUS_SUCCESS && out_->Append();
}

}  // namespace dcafft::host
