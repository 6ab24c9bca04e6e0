// The output formats of the converter.  All but the trace draw the one page
// layout (page_layout.h), so they agree to the column.
//
// text   UTF-8 through the code page, laid out in fixed-pitch columns
// html   one standalone HTML5 page that looks like the printed pages
// pdf    the printed pages, with Liberation Mono embedded
// png    one picture per printed page
// trace  JSON Lines, one object per routine call
#pragma once

#include <memory>
#include <string>

#include "host/code_page.h"
#include "host/page_layout.h"
#include "host/paper.h"
#include "host/routines.h"
#include "host/sink.h"

typedef struct _cairo cairo_t;

namespace dcafft::host {

// A layout and the drawer it hands its pages to, as one set of routines.
template <typename Drawer>
class PageRenderer : public PageLayout {
 public:
  template <typename... Args>
  explicit PageRenderer(const CodePage& page, Args&&... args)
      : PageLayout(page, drawer_), drawer_(std::forward<Args>(args)...) {}
  Drawer& drawer() { return drawer_; }

 private:
  Drawer drawer_;
};

class TextDrawer final : public PageDrawer {
 public:
  explicit TextDrawer(Sink& sink) : out_(sink) {}
  void Draw(const Page& page) override;
  bool Finish() override { return out_.Flush(); }

 private:
  OutputBuffer out_;
};
using TextRenderer = PageRenderer<TextDrawer>;

class HtmlDrawer final : public PageDrawer {
 public:
  HtmlDrawer(Sink& sink, const std::string& title, const PageSetup& setup = {});
  void Draw(const Page& page) override;
  bool Finish() override;

 private:
  void DrawLine(const Line& line);
  OutputBuffer out_;
  bool pageOpen_ = false;
};
using HtmlRenderer = PageRenderer<HtmlDrawer>;

// Lays the pages onto sheets of paper and draws them with cairo: a page
// end starts a new sheet, and so does a line that would run off the sheet.
class SheetDrawer : public PageDrawer {
 public:
  explicit SheetDrawer(const PageSetup& setup) : setup_(setup) {}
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
  cairo_t* cr_ = nullptr;
  int sheets_ = 0;
  double y_ = 0;
  bool sheetUsed_ = false;
};

class PdfDrawer final : public SheetDrawer {
 public:
  PdfDrawer(Sink& sink, const std::string& title, const PageSetup& setup = {});
  ~PdfDrawer() override;
  bool Finish() override;

 private:
  cairo_t* BeginSheet() override;
  void EndSheet() override;
  struct Surface;
  std::unique_ptr<Surface> pdf_;
};
using PdfRenderer = PageRenderer<PdfDrawer>;

// Where the pictures of a document's sheets go, one after the other.
class SheetFiles {
 public:
  virtual ~SheetFiles() = default;
  virtual Sink* Open(int sheet) = 0;  // counted from 1; null when it cannot be written
  virtual bool Close(int sheet) = 0;  // the sheet is complete
};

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

// True when fontconfig finds Liberation Mono, the font the sheets are drawn
// in; else why not.
bool SheetFontAvailable(std::string* why);

class TraceRenderer : public RoutineSink {
 public:
  explicit TraceRenderer(Sink& sink) : out_(sink) {}
  DCAFFT_OUTPUT_ROUTINES(DCAFFT_DECLARE_HANDLER)
  bool Finish() { return out_.Flush(); }

 private:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  OutputBuffer out_;
};

}  // namespace dcafft::host
