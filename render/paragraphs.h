// The document as a word processor keeps it: paragraphs of styled runs and
// tabs, with their tab stops, indents, spacing and alignment, and the page
// breaks between them.  Reflowed text, ODT and DOCX are made from these, so
// they agree on where a paragraph ends and what it says.
//
// A paragraph is the lines that carrier returns (0x0D) join: a syllable
// hyphen (0xCA) that ends such a line is dropped and the word joined, a
// required hyphen (0x60) stays.  A paragraph end (0x06), a new line (0x15)
// and a blank line end one; a blank line is an empty paragraph of its own,
// so that the space it left stays.  A page end (0x0C or 0x3A) ends the
// paragraph and sets pageBreakBefore on the next.
//
// The builder hands each paragraph to its ParagraphSink as it ends and
// reuses its memory, so memory stays bounded by the longest paragraph (and
// a paragraph is ended after kMaxParagraphBytes of text whatever the
// document does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codepages/code_page.h"
#include "host/routines.h"
#include "interface/filter_api.h"
#include "render/page_layout.h"

namespace dcafft::host {

// A piece of a paragraph: text in one style, or one tab.
struct ParagraphRun {
  std::string text;  // UTF-8; empty for a tab
  RunStyle style;    // the style in force where the run begins (for a tab too)
  bool tab = false;  // a tab character: the next stop in Paragraph::tabs
};

// A tab stop as word processors take it: kind and alignment character as
// in TabStopDef, the position in twips from the left margin (never negative).
struct ParagraphTabStop {
  int32_t kind = VW_TAB_LEFT;  // VW_TAB_LEFT, _CENTRE, _RIGHT or _ALIGNED
  char alignChar = 0;          // VW_TAB_ALIGNED: '.', ',' or ':'
  int32_t position = 0;        // twips
  bool operator==(const ParagraphTabStop&) const = default;
};

struct Paragraph {
  std::vector<ParagraphRun> runs;  // in order; none for an empty paragraph
  std::vector<ParagraphTabStop> tabs;  // in force where the paragraph begins, by position
  int32_t leftIndent = 0;   // twips from the margin, every line but the first
  int32_t firstIndent = 0;  // twips from the margin, the first line
  int32_t spacing = 240;    // twips from one line's base to the next's, as the document sets it
  uint16_t fontSize = 24;   // the largest on the paragraph, half-points
  bool justified = false;   // the document justifies it (more than one line, or left as set)
  bool pageBreakBefore = false;  // a page end came just before it
  // The line-end byte that ended it (0x06, 0x15, 0x0D before a blank line,
  // 0x0C, 0x3A), or 0 at the end of the data or the bound.
  uint8_t end = 0;

  bool empty() const { return runs.empty(); }
  std::string PlainText() const;  // the runs' text, a tab as '\t'
  void Clear();                   // empty, keeping the memory
};

class ParagraphSink {
 public:
  virtual ~ParagraphSink() = default;
  virtual void Take(const Paragraph& paragraph) = 0;
  // After the last paragraph; false when the output could not be written.
  virtual bool Finish() = 0;
};

// The module's routines, gathered into paragraphs.  Renderers derive from it
// (or own one) and RegisterRoutines sees the handlers below.
class ParagraphBuilder : public RoutineHandlers {
 public:
  ParagraphBuilder(const CodePage& page, ParagraphSink& sink);
  void OnText(const uint8_t* bytes, uint32_t count);
  void OnSpecial(uint16_t code);
  void OnFontSize(uint16_t size);
  void OnTabStop(const TabStopDef* def);
  uint16_t OnBreak(uint16_t kind, int32_t zero);
  void OnLineEnd(uint8_t byte);
  void OnBackspace(uint8_t byte, uint16_t held);
  void OnSpacing(uint16_t three, int32_t twips, int32_t zero1, int32_t zero2);
  void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c);
  bool Finish();

  static constexpr size_t kMaxParagraphBytes = 1 << 20;

 private:
  // Implementation's own members (set out in paragraphs.cpp's needs).
  const CodePage& codePage_;
  ParagraphSink& sink_;
  Paragraph paragraph_;
};

}  // namespace dcafft::host
