// The renderers of text, HTML and the trace (PDF and PNG: sheets/sheets.h).
// All but the trace and reflowed text draw the one page layout
// (page_layout.h), so they agree to the column; reflowed text takes the
// paragraphs (paragraphs.h) the editable formats take.  formats.h lists
// every format.
//
// text   UTF-8 through the code page, laid out in fixed-pitch columns, or
//        reflowed: one paragraph a line, or wrapped at a width
// html   one standalone HTML5 page that looks like the printed pages
// trace  JSON Lines, one object per routine call
#pragma once

#include <memory>
#include <string>

#include "codepages/code_page.h"
#include "render/page_layout.h"
#include "render/paragraphs.h"
#include "render/paper.h"
#include "render/sheet_flow.h"
#include "host/routines.h"
#include "system/sink.h"

namespace dcafft::host {

// A layout and the drawer it hands its pages to, as one set of routines.
// A drawer with kStyled false draws the lines' text alone.
template <typename Drawer>
class PageRenderer : public PageLayout {
 public:
  template <typename... Args>
  explicit PageRenderer(const CodePage& page, Args&&... args)
      : PageLayout(page, drawer_, Styled()), drawer_(std::forward<Args>(args)...) {
    if constexpr (requires { drawer_.lineOutput(); }) WriteLinesTo(&drawer_.lineOutput());
  }
  Drawer& drawer() { return drawer_; }

 private:
  static constexpr bool Styled() {
    if constexpr (requires { Drawer::kStyled; }) return Drawer::kStyled;
    return true;
  }
  Drawer drawer_;
};

class TextDrawer final : public PageDrawer {
 public:
  static constexpr bool kStyled = false;  // the lines' text is all it writes
  explicit TextDrawer(Sink& sink) : out_(sink) {}
  // Where the layout writes each line as it ends; Draw then writes what
  // lines a page holds and its page end.
  OutputBuffer& lineOutput() { return out_; }
  void Draw(const Page& page) override;
  bool Finish() override { return out_.Flush(); }

 private:
  OutputBuffer out_;
};
using TextRenderer = PageRenderer<TextDrawer>;

// Reflowed text: each paragraph on a line of its own, a tab as a tab, an
// empty line for an empty paragraph, and a form feed after a paragraph a
// page end closes, where the text output writes one.  With a width, each
// paragraph is laid out anew: its words, one blank between two, wrapped
// into lines of at most that many characters (blanks and tabs only part
// words: there are no columns left to keep); a word longer than the width
// stands alone on its line, never split.
class ReflowWriter final : public ParagraphSink {
 public:
  ReflowWriter(Sink& sink, unsigned width) : out_(sink), width_(width) {}
  void Take(const Paragraph& paragraph) override;
  bool Finish() override { return out_.Flush(); }

 private:
  void Wrap(const Paragraph& paragraph);
  OutputBuffer out_;
  const size_t width_;  // 0: no wrapping
  std::string word_;    // the word being wrapped, kept for its memory
};

class ReflowRenderer : public ParagraphBuilder {
 public:
  ReflowRenderer(const CodePage& page, Sink& sink, unsigned width)
      : ParagraphBuilder(page, writer_), writer_(sink, width) {}

 private:
  ReflowWriter writer_;
};

class HtmlDrawer final : public PageDrawer {
 public:
  // language: the text's BCP 47 tag, as the PDF names it too.
  HtmlDrawer(Sink& sink, const std::string& title, const PageSetup& setup = {},
             const std::string& language = "en");
  void Draw(const Page& page) override;
  bool Finish() override;

 private:
  void NewSheet();
  void DrawLine(const Line& line);
  OutputBuffer out_;
  const PageSetup setup_;
  SheetFlow flow_;
  bool sheetOpen_ = false;
};
using HtmlRenderer = PageRenderer<HtmlDrawer>;

// Where the pictures of a document's sheets go, one after the other.
class SheetFiles {
 public:
  virtual ~SheetFiles() = default;
  virtual Sink* Open(int sheet) = 0;  // counted from 1; null when it cannot be written
  virtual bool Close(int sheet) = 0;  // the sheet is complete
};

// The standard routines only: a run comes as its characters, one line each,
// and the opt-in routines are not registered, so the trace shows what a
// host that knows nothing of them sees.
class TraceRenderer : public RoutineHandlers {
 public:
  explicit TraceRenderer(Sink& sink) : out_(sink) {}
  DCAFFT_STANDARD_ROUTINES(DCAFFT_DECLARE_HANDLER)
  bool Finish() { return out_.Flush(); }

 private:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  OutputBuffer out_;
};

}  // namespace dcafft::host
