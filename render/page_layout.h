// The page layout every output format draws from: the module's calls become
// lines of runs, each run with its columns, attributes and font size, tab
// stops and indents resolved into padding, and pages ended by the page-end
// mark.  Text, HTML, PDF and PNG draw the same lines, so they agree to the
// column.
//
// The layout holds one page at a time and hands it to a PageDrawer when the
// page ends.  A page that runs on without a page-end mark is handed over in
// pieces of at most kMaxPageLines lines (Page::continues), and a line is
// ended after kMaxLineBytes of text, so memory stays bounded whatever the
// document.  A drawer of nothing but the lines' text may take the lines'
// text as they end instead (WriteLinesTo), and no line is kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <string>
#include <type_traits>
#include <vector>

#include "codepages/code_page.h"
#include "codepages/run_map.h"
#include "render/declared_code_page.h"
#include "render/layout.h"
#include "host/routines.h"
#include "system/sink.h"

namespace dcafft::host {

// Sub- and superscripts are drawn at this share of their font's size, a
// superscript raised a third of it and a subscript lowered an eighth, as
// word processors print them, so that the scripts of two lines set one
// under the other never touch: in HTML, PDF and PNG alike.
constexpr double kScriptScale = 0.58;
constexpr double kSuperscriptRise = 0.33;
constexpr double kSubscriptDrop = 0.125;

struct RunStyle {
  bool bold = false;        // attribute 2
  bool underline = false;   // attribute 4
  bool overstrike = false;  // attribute 12
  int8_t script = 0;        // 1 superscript, -1 subscript
  uint16_t fontSize = 24;   // half-points, as SoFontSize reports it
  bool operator==(const RunStyle&) const = default;
};

// An attribute switched on or off (SoFormat VW_FORMAT_ATTRIBUTE) in style.
inline void SwitchAttribute(RunStyle& style, int32_t attribute, bool on) {
  if (attribute == VW_ATTR_2) style.bold = on;
  if (attribute == VW_ATTR_4) style.underline = on;
  if (attribute == VW_ATTR_12) style.overstrike = on;
  if (attribute == VW_ATTR_SUPERSCRIPT) style.script = on ? 1 : 0;
  if (attribute == VW_ATTR_SUBSCRIPT) style.script = on ? -1 : 0;
}

struct TextRun {
  size_t begin = 0, length = 0;  // bytes of the line's text, UTF-8, one character per column
  int columns = 0;
  RunStyle style;
  bool padding = false;  // blanks the layout put (tabs, indents, fields), not the document's
};

// A character struck over one of a line's cells, a backspace before it:
// the cell's first byte in Line::text, and the character in Line::struck.
struct Overprint {
  size_t at = 0;
  uint32_t begin = 0;
  uint32_t length = 0;
};

struct Line {
  std::string text;  // the whole line; the runs are pieces of it, in order
  std::vector<TextRun> runs;
  int columns = 0;
  int32_t spacing = 240;   // twips from this line to the next, as the document sets it
  uint16_t fontSize = 24;  // the largest font on the line, half-points
  bool empty = true;       // nothing at all on it
  bool justifiable = false;  // ended inside a paragraph (0x0D) while the document justifies
  // The line-end byte that ended the line (0x06, 0x0C, 0x0D, 0x15, 0x3A), or
  // 0 where the layout ended it (the end of the data, a page end, its bound).
  uint8_t end = 0;
  // Set when the page is handed over: stretch the line to `measure` columns.
  bool justified = false;
  int measure = 0;
  // Characters struck over cells, in the order of their cells.  The cell
  // in text is what the text output shows: the letter an accent composes
  // with, else the character under an underscore or a blank, else the last
  // one struck; the drawn formats draw the rest over it.
  std::vector<Overprint> overprints;
  std::string struck;

  std::string_view Text(const TextRun& run) const { return {text.data() + run.begin, run.length}; }
  // The height the line takes on the page, in points: the document's line
  // spacing, but never less than the font's own size, so lines never overlap.
  double HeightPoints() const;
  void Clear();  // empty, keeping the memory for the next line
  // Clear but for the text, whose bytes stay as room for the next line:
  // the layout, which knows where that line's text ends, trims it.
  void ClearAllButText();
};

struct Page {
  std::span<const Line> lines;
  int number = 1;          // counted from 1; the pieces of one page share it
  bool first = true;       // the first piece of the page
  bool continues = false;  // more of this page follows in the next piece
  // The document ended the page: the formatter's page end (0x0C) or a
  // required one (0x3A); drawers treat both alike, and the last line's end
  // tells them apart where a line carries it.
  bool endsWithMark = false;
};

class PageDrawer {
 public:
  virtual ~PageDrawer() = default;
  virtual void Draw(const Page& page) = 0;
  // After the last page; false when the output could not be written.
  virtual bool Finish() = 0;
};

// The module's routines, laid out.  Renderers derive from it with their
// drawer; RegisterRoutines sees the handlers below.
class PageLayout : public RoutineHandlers {
 public:
  // styled false: the drawer shows the lines' text alone, so attributes and
  // font sizes neither end runs nor are kept (the text is the same bytes).
  PageLayout(const CodePage& page, PageDrawer& drawer, bool styled = true)
      : codePage_(&page), runMap_(page), drawer_(drawer), styled_(styled) {}
  void OnChar(uint16_t code) {
    const Utf8Char& c = (*codePage_)[code & 0xFF];
    Put(c.bytes, c.length);
  }
  // A run of characters.  The common case, a run open (or opened here) with
  // room for every character at its longest, no field open and the line's
  // bound out of reach, is told by one comparison and mapped whole; the
  // rest goes through OnTextSlowly.
  void OnText(const uint8_t* bytes, uint32_t count) {
    if (!RoomFor(count)) return OnTextSlowly(bytes, count);
    Took(runMap_.Map(bytes, count, cursor_), count);
  }
#if DCAFFT_RUN_MAP_VBMI
  // OnText with the run mapped inline by the processor's permutes: the
  // SoText routine of a renderer that leaves OnText as it is, where the
  // processor has them (TextRoutine).
  DCAFFT_VBMI_TARGET void OnTextWide(const uint8_t* bytes, uint32_t count) {
    if (!RoomFor(count)) return OnTextSlowly(bytes, count);
    Took(runMap_.MapWide(bytes, count, cursor_), count);
  }
#endif
  // The SoText routine RegisterRoutines gives R in place of its own, or
  // null for its own.
  template <typename R>
  static SoTextRoutine TextRoutine() {
#if DCAFFT_RUN_MAP_VBMI
    if constexpr (std::is_same_v<decltype(&R::OnText), decltype(&PageLayout::OnText)>)
      if (RunMap::Wide()) return &WideText<R>;
#endif
    return nullptr;
  }
  void OnSpecial(uint16_t code);
  void OnFontSize(uint16_t size) {
    // No page sets type below 1 pt or above 200 pt: such a size is the default.
    if (styled_) CloseRun();
    style_.fontSize = size >= 2 && size <= 400 ? size : 24;
  }
  void OnTabStop(const TabStopDef* def) { columns_.AddTabStop(*def); }
  uint16_t OnBreak(uint16_t kind, int32_t) {
    // Unstyled, a line end is the line written; nothing is stretched.
    if (textOut_ != nullptr && kind == SO_BREAK_LINE_END && lineEnd_ != VW_LINE_END_PAGE) [[likely]] {
      WriteLine();
      return 0;
    }
    return OnOtherBreak(kind);
  }
  // Which line end the next break stands for.
  void OnLineEnd(uint8_t byte) { lineEnd_ = byte; }
  // A backspace: the next character is struck over the cell before, once
  // the blanks and tabs held before the backspace have taken their cells.
  void OnBackspace(uint8_t, uint16_t held) {
    Sync();
    heldFirst_ = held;
    if (back_ < UINT16_MAX) ++back_;
  }
  // A declared code page: its table maps the text from here on, where the
  // conversion follows declarations (FollowCodePages).
  void OnCodePage(uint16_t, uint16_t codePage);
  void FollowCodePages(CodePageUse* use) { codePageUse_ = use; }
  // Unstyled, with nothing but each line's text to draw: each line is
  // written as it ends, followed by a line feed, into the buffer the next
  // line is laid out in, and the lines go to out a few KiB at a time, before
  // each page's end and whenever out would have handed a piece to its sink.
  // The drawer's pages hold no lines (a page's end still reaches it).
  void WriteLinesTo(OutputBuffer* out) { textOut_ = styled_ ? nullptr : out; }
  void OnSpacing(uint16_t, int32_t twips, int32_t, int32_t) { spacing_ = twips; }
  void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
    // Unstyled, a change of attributes or alignment leaves the text as it is.
    if (!styled_ && (kind == VW_FORMAT_ATTRIBUTE || kind == VW_FORMAT_ALIGNMENT)) {
      if (kind == VW_FORMAT_ALIGNMENT) alignment_ = a;
      return;
    }
    OnOtherFormat(kind, a, b, c);
  }
  bool Finish();

  static constexpr size_t kMaxPageLines = 1000;
  // Unstyled, no line waits for the next: pieces this small stay in cache.
  static constexpr size_t kUnstyledPieceLines = 32;
  static constexpr size_t kMaxLineBytes = 1 << 20;
  static constexpr size_t kMaxFieldBytes = 1 << 16;
  static constexpr size_t kStretch = 128;  // bytes a run is given room for at least
  // Unstyled, written lines go to the output once they are this many bytes.
  static constexpr size_t kPassAt = 4096;

 private:
  // One column of text.  While nothing but characters come, each is
  // written at the cursor into the line's buffer; the open run and the
  // buffer's size are brought up to date by Sync, before anything else
  // looks at the line.
  // The common case, no field open and the line short, is told by one
  // comparison: check_ is null while a field is open.
  // A mark is no character a field can be aligned on.
  void Put(const char* utf8, size_t length, bool mark = false) {
    if (limit_ - cursor_ < 4) {  // both null while no run is open
      if (back_ != 0) return PutBack(utf8, length, mark);
      StartRun();
    }
    std::memcpy(cursor_, utf8, 4);
    cursor_ += length;
    ++openColumns_;
    if (std::greater<char*>{}(cursor_, check_)) return PutSlowly(length, !mark && length == 1 ? utf8[0] : 0);
    columns_.Advance();
  }
  // While a run is open outside a field: the bytes at the cursor that keep
  // within the line's bound and leave the mapping its slack; else 0 or
  // less.  room_ is where that room ends, null while no run or a field is
  // open (so the two are compared as numbers: the cursor may be set while
  // it is null).
  ptrdiff_t room() const {
    return static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(room_) - reinterpret_cast<uintptr_t>(cursor_));
  }
  // Whether count characters at their longest go at the cursor as they
  // come, opening a run for them where none is open: one comparison while
  // a run is open.
  bool RoomFor(uint32_t count) {
    const auto most = static_cast<ptrdiff_t>(count * runMap_.longest());
    if (room() >= most) [[likely]] return true;
    if (cursor_ != nullptr || count == 0 || back_ != 0 || columns_.fieldOpen()) return false;
    StartRun(static_cast<size_t>(most) + RunMap::kSlack);
    return room() >= most;
  }
  void SetCheck() {
    check_ = columns_.fieldOpen() ? nullptr : bound_;
    room_ = check_ == nullptr ? nullptr : std::min(limit_ - RunMap::kSlack, check_, std::less<char*>{});
  }
  void Took(char* end, uint32_t count) {
    cursor_ = end;
    openColumns_ += static_cast<int>(count);
    columns_.AdvanceOutsideField(static_cast<int>(count));
  }
#if DCAFFT_RUN_MAP_VBMI
  // A short run of one-byte characters into an open run's room takes no
  // call and no frame; the rest goes on to WideTextRest.
  template <typename R>
  DCAFFT_VBMI_TARGET static void WideText(const uint8_t* bytes, uint32_t count, void* user1, void* user2) {
    auto* layout = static_cast<PageLayout*>(static_cast<R*>(user1));
    // (More than the room needed: nothing is open where room() is 0.)
    if (layout->room() > static_cast<ptrdiff_t>(count * layout->runMap_.longest()) &&
        layout->runMap_.MapBlock(bytes, count, layout->cursor_)) [[likely]]
      return layout->Took(layout->cursor_ + count, count);
    WideTextRest<R>(bytes, count, user1, user2);
  }
  template <typename R>
  [[gnu::noinline]] DCAFFT_VBMI_TARGET static void WideTextRest(const uint8_t* bytes, uint32_t count, void* user1,
                                                                void* user2) {
    try {
      static_cast<PageLayout*>(static_cast<R*>(user1))->OnTextWide(bytes, count);
    } catch (...) {
      HoldRoutineFailure(user2);
    }
  }
#endif
  uint16_t OnOtherBreak(uint16_t kind);
  void OnOtherFormat(int32_t kind, int32_t a, int32_t b, int32_t c);
  void PutSlowly(size_t length, char ascii);
  void OnTextSlowly(const uint8_t* bytes, uint32_t count);
  void PutBack(const char* utf8, size_t length, bool mark);
  bool Strike(const char* utf8, size_t length);
  void StartRun(size_t room = kStretch);
  // Unstyled, where the lines are written as they end, the buffer keeps
  // the room past the line: a trimmed one would be filled anew after it.
  void Sync() {
    CloseRun();
    if (closedAt_ != kTrimmed && textOut_ == nullptr) Trim();
  }
  void Trim();
  // Where the line's text ends once the open run is closed: the buffer may
  // hold room past it (closedAt_).
  size_t TextEnd() { return closedAt_ == kTrimmed ? line().text.size() : closedAt_; }
  // Ends the open run where a new style starts, keeping the room after it
  // for the next (closedAt_); Sync trims the text to its size where lines are kept.
  void CloseRun() {
    if (cursor_ != nullptr) CloseOpenRun();
  }
  void CloseOpenRun();
  void Bound(size_t length);
  void Pad(int columns);
  void Tab();
  void EndField() {
    if (columns_.fieldOpen()) EndOpenField();
  }
  void EndOpenField();
  void EndLine(bool justifiable);
  void WriteLine();
  void PassLines();
  void EndPage(bool mark, bool last);
  void HandOver(size_t count, bool continues, bool mark);
  Line& line() { return lines_[count_ - 1]; }
  void NextLine() {
    if (count_ == lines_.size()) lines_.emplace_back();
    ++count_;
    // A spare's old text is room, not yet cleared: the line is empty.
    if (!line().text.empty()) closedAt_ = 0;
  }

  const CodePage* codePage_;
  CodePageUse* codePageUse_ = nullptr;
  RunMap runMap_;
  PageDrawer& drawer_;
  const bool styled_;
  OutputBuffer* textOut_ = nullptr;
  // With textOut_, where the line being built starts in its buffer: the
  // lines before it, each with its line feed, wait there to go to the
  // output together (PassLines).  0 otherwise.
  size_t lineStart_ = 0;
  LineColumns columns_;
  RunStyle style_;
  int32_t spacing_ = 240;
  int alignment_ = VW_ALIGN_LEFT;
  uint8_t lineEnd_ = 0;  // from OnLineEnd, for the line the next break ends
  // Backspaces not yet used, and how many held blanks and tabs take their
  // cells before them.  While back_ is set no run stays open, so every
  // character comes through PutBack.
  uint16_t back_ = 0;
  uint16_t heldFirst_ = 0;
  // The page so far is lines_[0, count_), the last of them being built;
  // the lines after it were handed over and cleared, kept for their memory.
  std::vector<Line> lines_ = std::vector<Line>(1);
  size_t count_ = 1;
  size_t fieldRun_ = 0;  // index of the run where the open field begins
  size_t fieldBytes_ = 0;
  int pageNumber_ = 1;
  bool pageBegun_ = false;  // a piece of this page has been handed over
  // While a run is open: where its next character goes, the end of the
  // buffer, the line's limit, and the run's columns so far.  All null when
  // no run is open.
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  char* bound_ = nullptr;
  char* check_ = nullptr;  // bound_, or null while a field is open
  char* room_ = nullptr;   // min(limit_ - RunMap::kSlack, check_), null with check_
  // The end of the line's text after CloseRun, while its buffer still holds
  // the room past it; kTrimmed when the buffer is the text.
  static constexpr size_t kTrimmed = ~size_t{0};
  size_t closedAt_ = kTrimmed;
  int openColumns_ = 0;
};

}  // namespace dcafft::host
