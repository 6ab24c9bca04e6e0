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
// A line of blanks alone is a blank line.  The blanks that end a joined
// line and begin the next become the one blank the join puts, and none
// goes after a tab; a required hyphen right after a letter at the end of
// such a line joins its word without one ("well-" "known").  A page end on
// a page without a paragraph (the first, or the second of two in a row)
// makes an empty paragraph ended by it, so that the page stays a page.
// Tabs make columns, which an office suite must not run together: a line
// with a tab is never joined to the line before, and one whose last tab is
// followed by a field (no blank between two characters after it: a
// figure, a word) is a row of a table, which the next line does not join
// either.  Running text after the tab (a numbered item's) goes on as usual.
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
#include "codepages/run_map.h"
#include "host/routines.h"
#include "interface/filter_api.h"
#include "render/declared_code_page.h"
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
  // A declared code page maps the text from here on, where the conversion
  // follows declarations (render/declared_code_page.h).
  void OnCodePage(uint16_t charSet, uint16_t codePage);
  void FollowCodePages(CodePageUse* use) { codePageUse_ = use; }
  bool Finish();

  // Longer paragraphs than any document writes; office suites slow to a
  // crawl on a paragraph of a mebibyte (a document without line ends).
  static constexpr size_t kMaxParagraphBytes = 1 << 16;

 private:
  enum class State : uint8_t {
    kIdle,      // no paragraph since the last one was handed over
    kOpen,      // a paragraph with text; its last line may have ended softly
    kFinished,  // ended, held until what follows shows whether a page end closes it
  };
  // What the next line's first text does to the end of the line before.
  enum class Join : uint8_t { kBlank, kNone, kDropHyphen };
  // The last cell put on the paragraph.
  enum class Cell : uint8_t { kNone, kText, kTab, kSyllableHyphen, kJoiningHyphen };

  void Character(const char* utf8, size_t length, Cell kind);
  void Blank();
  void Tab();
  // Makes room for the line's first cell: hands over a finished paragraph,
  // begins one, or joins the line to the one before.
  void BeginCell(bool tab);
  void PlaceBlanks(bool beforeTab);
  void Append(const char* utf8, size_t length, const RunStyle& style);
  ParagraphRun& NewRun(const RunStyle& style);
  bool Strike(const char* utf8, size_t length, Cell kind);
  void LineEnd(uint8_t byte);
  void Begin();
  void HandOver();
  void Bound();
  void SplitLine();
  void SettleTab();

  const CodePage* codePage_;
  CodePageUse* codePageUse_ = nullptr;
  ParagraphSink& sink_;
  RunMap runMap_;
  Paragraph paragraph_;
  State state_ = State::kIdle;
  std::vector<std::string> spareTexts_;  // the texts of runs handed over, kept for their memory
  std::vector<TabStopDef> incoming_;     // a tab-stop list being announced
  std::vector<ParagraphTabStop> stops_;  // the stops in force, by position
  RunStyle style_;
  int32_t spacing_ = 240;
  int32_t alignment_ = VW_ALIGN_LEFT;
  int32_t left_ = 0;        // the left indent in force, twips
  int32_t lineFirst_ = 0;   // where indent tabs put the line's start, before its first cell
  uint8_t lineEnd_ = 0;     // from OnLineEnd, for the next line end
  uint8_t softEnd_ = 0;     // the byte that ended the open paragraph's last line softly
  bool lineBegun_ = false;  // a cell on the current line
  bool lineHasTab_ = false;     // a tab on the current line
  bool textAfterTab_ = false;   // a character after its last tab
  bool wordsAfterTab_ = false;  // and a blank between two after it: running text, not a field
  bool tabUnsettled_ = false;   // the last cell is a tab, which an indent may yet claim
  bool lineJoined_ = false;     // the current line joined the one before
  bool justifiedBeforeJoin_ = false;
  std::vector<ParagraphRun> tail_;  // SplitLine's cells of the line, kept for their memory
  bool indentsOpen_ = false;    // the paragraph's indents still follow the document's
  bool justifiable_ = false;    // the last soft line end was under justification
  bool pageBreak_ = false;      // the next paragraph begins a page
  bool pageHasParagraph_ = false;  // a paragraph since the last page end
  Join join_ = Join::kBlank;
  Cell last_ = Cell::kNone;
  uint32_t pendingBlanks_ = 0;  // blanks not yet placed: dropped at a line's end
  uint16_t back_ = 0;           // backspaces not yet used
  uint16_t heldFirst_ = 0;      // held blanks and tabs that take their cells first
  size_t lineRun_ = 0, lineByte_ = 0;  // where the current line's cells begin
  size_t bytes_ = 0;  // the paragraph's text, and what its runs cost, against kMaxParagraphBytes
};

}  // namespace dcafft::host
