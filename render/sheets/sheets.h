// PDF and PNG: the pages laid onto sheets of paper and drawn with cairo.
// The drawers and the font's check live in libdcafft-sheets.so, loaded by
// the library on the first conversion that draws (sheets_plugin.h); tests
// and the fuzzers link them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/formats.h"
#include "render/renderers.h"
#include "render/sheet_flow.h"

typedef struct _cairo cairo_t;

namespace dcafft::host {

// Lays the pages onto sheets of paper and draws them with cairo: a page
// end starts a new sheet, and so does a line that would run off the sheet.
// Tagged, the sheets are marked as one "Document" of "P" paragraphs for
// surfaces that keep structure (PDF): a paragraph is the lines up to one
// not ended by a carrier return (0x0D), or up to a blank line, and may run
// on from one sheet to the next.
class SheetDrawer : public PageDrawer {
 public:
  explicit SheetDrawer(const PageSetup& setup, bool tagged = false)
      : setup_(setup), flow_(setup), tagged_(tagged) {}
  void Draw(const Page& page) override;

 protected:
  // The context to draw the next sheet on, in points; null when it cannot
  // be made.
  virtual cairo_t* BeginSheet() = 0;
  virtual void EndSheet() = 0;
  // Ends the last sheet, making one when there was none.
  void EndSheets();
  const PageSetup setup_;

 private:
  void NewSheet();
  void DrawLine(const Line& line, double top);
  void BeginInk();  // before anything visible is drawn: the paragraph it belongs to
  void EndParagraph();
  cairo_t* cr_ = nullptr;
  int sheets_ = 0;
  SheetFlow flow_;
  const bool tagged_;
  bool documentOpen_ = false;   // the "Document" tag begun on cr_
  bool paragraphOpen_ = false;  // a "P" tag begun and not yet ended
  bool endPending_ = false;     // that paragraph is over; its tag ends before the next ink
  bool inkOnSheet_ = false;     // something visible drawn on this sheet
};

// A tagged PDF, its catalog naming the document's language (a BCP 47
// tag; empty: none), created and modified at date (seconds since 1970;
// none: created now, as cairo dates it).
class PdfDrawer final : public SheetDrawer {
 public:
  PdfDrawer(Sink& sink, const std::string& title, const PageSetup& setup = {},
            const std::string& language = kDefaultLanguage, std::optional<int64_t> date = std::nullopt);
  ~PdfDrawer() override;
  bool Finish() override;

 private:
  cairo_t* BeginSheet() override;
  void EndSheet() override;
  class UpdateSink;
  std::unique_ptr<UpdateSink> out_;
  struct Surface;
  std::unique_ptr<Surface> pdf_;
};
using PdfRenderer = PageRenderer<PdfDrawer>;

class PngDrawer final : public SheetDrawer {
 public:
  PngDrawer(SheetFiles& files, const PageSetup& setup = {});
  ~PngDrawer() override;
  bool Finish() override;

 private:
  cairo_t* BeginSheet() override;
  void EndSheet() override;
  void Release();
  SheetFiles& files_;
  int sheet_ = 0;
  bool ok_ = true;
  struct Picture;
  std::unique_ptr<Picture> picture_;
};
using PngRenderer = PageRenderer<PngDrawer>;

// The family the sheets are drawn in, in two weights (normal and bold),
// upright; cairo's toy faces of it.
constexpr char kSheetFamily[] = "Liberation Mono";

// True when fontconfig finds Liberation Mono, the font the sheets are drawn
// in; else why not.
bool SheetFontAvailable(std::string* why);

// The formats, drawn by the drawers above as libdcafft-sheets.so holds
// them (sheets_plugin.h, sheets_loader.cpp), so that the library links
// no cairo.
Conversion RenderPdf(const RenderJob& job);
// The same pages as PDF/A-2b, for archives (pdfa.cpp).
Conversion RenderPdfA(const RenderJob& job);
Conversion RenderPng(const RenderJob& job);  // into job.sheets

}  // namespace dcafft::host
