#include "render/paragraphs.h"

#include <algorithm>

#include "render/accents.h"
#include "render/utf8.h"
#include "render/layout.h"

namespace dcafft::host {
namespace {

// Indents and stops past where the layout stops padding are no page's.
constexpr int32_t kMaxTwips = LineColumns::kMaxColumn * LineColumns::kTwipsPerColumn;
// A run costs this much of the paragraph's bound besides its text, so that
// a document switching bold at every letter is bounded too.
constexpr size_t kRunBytes = 64;
// More than any one list can hold (a control's 252 bytes of stops).
constexpr size_t kMaxTabStops = 256;
// Spacings outside this range are not a page's: the default holds, as in
// the page layout.
constexpr int32_t kMinSpacing = 1, kMaxSpacing = 14400;

bool IsPageEnd(uint8_t byte) { return byte == VW_LINE_END_PAGE || byte == VW_LINE_END_REQUIRED_PAGE; }
// Without SoLineEnd every line end counts as one inside a paragraph.
bool IsSoft(uint8_t byte) { return byte == VW_LINE_END_LINE || byte == 0; }

// Blanks between two stretches of text take only the attributes both have,
// as the page layout gives them (the module reports blanks after the format
// change that stood beside them): an underline ends at its last letter.
RunStyle Between(const RunStyle& before, const RunStyle& after) {
  RunStyle s = after;
  s.bold = before.bold && after.bold;
  s.underline = before.underline && after.underline;
  s.overstrike = before.overstrike && after.overstrike;
  s.script = before.script == after.script ? after.script : 0;
  return s;
}

}  // namespace

std::string Paragraph::PlainText() const {
  std::string text;
  for (const ParagraphRun& r : runs) {
    if (r.tab) text += '\t';
    else text += r.text;
  }
  return text;
}

void Paragraph::Clear() {
  static const Paragraph kFresh;  // a field added to Paragraph needs its line here
  runs.clear();
  tabs.clear();
  leftIndent = kFresh.leftIndent;
  firstIndent = kFresh.firstIndent;
  spacing = kFresh.spacing;
  fontSize = kFresh.fontSize;
  justified = kFresh.justified;
  pageBreakBefore = kFresh.pageBreakBefore;
  end = kFresh.end;
}

ParagraphBuilder::ParagraphBuilder(const CodePage& page, ParagraphSink& sink)
    : codePage_(&page), sink_(sink), runMap_(page) {}

void ParagraphBuilder::OnCodePage(uint16_t, uint16_t codePage) {
  const CodePage* table = FollowDeclaration(codePageUse_, codePage);
  if (table == nullptr || table == codePage_) return;
  codePage_ = table;
  runMap_ = RunMap(*table);
}

void ParagraphBuilder::OnText(const uint8_t* bytes, uint32_t count) {
  const CodePage& page = *codePage_;
  const auto blank = [&](uint8_t b) { return page[b].length == 1 && page[b].bytes[0] == ' '; };
  const uint8_t* const end = bytes + count;
  while (bytes != end) {
    std::vector<ParagraphRun>& runs = paragraph_.runs;
    // The common case, a line begun in the style of the last run and
    // nothing waiting: the text up to its last letter goes on that run at
    // once, the blanks between letters as they are (they take that style).
    if (back_ == 0 && pendingBlanks_ == 0 && lineBegun_ && !runs.empty() && !runs.back().tab &&
        runs.back().style == style_) {
      const uint8_t* last = end;
      while (last != bytes && blank(last[-1])) --last;
      const size_t room = (kMaxParagraphBytes - std::min(bytes_, kMaxParagraphBytes)) / runMap_.longest() + 1;
      const size_t n = std::min(static_cast<size_t>(last - bytes), room);
      if (n != 0) {
        std::string& text = runs.back().text;
        const size_t size = text.size();
        text.resize(size + n * runMap_.longest() + RunMap::kSlack);
        text.resize(static_cast<size_t>(runMap_.Map(bytes, n, text.data() + size) - text.data()));
        bytes_ += text.size() - size;
        last_ = Cell::kText;
        // After a tab, a blank between letters makes running text of a field.
        if (lineHasTab_ && !wordsAfterTab_ && std::any_of(bytes, bytes + n, blank)) wordsAfterTab_ = true;
        bytes += n;
        if (bytes_ >= kMaxParagraphBytes) Bound();
        continue;
      }
    }
    const Utf8Char& c = page[*bytes++];
    if (blank(bytes[-1])) Blank();
    else if (c.length != 0) Character(c.bytes, c.length, Cell::kText);
  }
}

void ParagraphBuilder::OnSpecial(uint16_t code) {
  switch (code) {
    case VW_SPECIAL_TAB: Tab(); break;
    case VW_SPECIAL_LINE_END: LineEnd(VW_LINE_END_REQUIRED_PAGE); break;
    case VW_SPECIAL_MARK_41: Character("\xC2\xA0", 2, Cell::kText); break;  // the required space
    case VW_SPECIAL_MARK_60: Character("-", 1, Cell::kJoiningHyphen); break;
    case VW_SPECIAL_MARK_CA: Character("-", 1, Cell::kSyllableHyphen); break;
    default: Blank();  // the control marks keep their column, as a blank
  }
}

void ParagraphBuilder::OnFontSize(uint16_t size) {
  // No page sets type below 1 pt or above 200 pt: such a size is the default.
  style_.fontSize = size >= 2 && size <= 400 ? size : 24;
}

void ParagraphBuilder::OnTabStop(const TabStopDef* def) {
  if (incoming_.size() < kMaxTabStops) incoming_.push_back(*def);
}

uint16_t ParagraphBuilder::OnBreak(uint16_t kind, int32_t) {
  if (kind == SO_BREAK_LINE_END) LineEnd(lineEnd_);
  return 0;
}

void ParagraphBuilder::OnLineEnd(uint8_t byte) { lineEnd_ = byte; }

// A backspace: the next character is struck over the cell before, once the
// blanks and tabs held before the backspace have taken their cells.
void ParagraphBuilder::OnBackspace(uint8_t, uint16_t held) {
  heldFirst_ = held;
  if (back_ < UINT16_MAX) ++back_;
}

void ParagraphBuilder::OnSpacing(uint16_t, int32_t twips, int32_t, int32_t) {
  spacing_ = twips >= kMinSpacing && twips <= kMaxSpacing ? twips : 240;
}

void ParagraphBuilder::OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
  switch (kind) {
    case VW_FORMAT_ATTRIBUTE: SwitchAttribute(style_, a, b != 0); break;
    case VW_FORMAT_ALIGNMENT: alignment_ = a; break;
    case VW_FORMAT_TABS_BEGIN: incoming_.clear(); break;
    case VW_FORMAT_TABS_END: {
      // By position, one stop at each; a stop at the margin takes no tab.
      stops_.clear();
      for (const TabStopDef& def : incoming_) {
        if (def.stopPosition <= 0) continue;
        ParagraphTabStop stop;
        stop.kind = def.kind >= VW_TAB_LEFT && def.kind <= VW_TAB_ALIGNED ? def.kind : VW_TAB_LEFT;
        if (stop.kind == VW_TAB_ALIGNED)
          stop.alignChar = def.alignChar == ',' || def.alignChar == ':' ? static_cast<char>(def.alignChar) : '.';
        stop.position = std::min(def.stopPosition, kMaxTwips);
        // Inserted in place: a list is short, and sorting must not allocate.
        auto at = std::lower_bound(stops_.begin(), stops_.end(), stop.position,
                                   [](const ParagraphTabStop& s, int32_t p) { return s.position < p; });
        if (at != stops_.end() && at->position == stop.position) continue;  // the first one there holds
        stops_.insert(at, stop);
      }
      break;
    }
    case VW_FORMAT_INDENTS:
      tabUnsettled_ = false;  // the tab before was an indent tab
      // value is the left indent; firstIndent, reported before the line's
      // first cell, is where indent tabs put that line's start.
      left_ = std::clamp(a, 0, kMaxTwips);
      if (!lineBegun_ && c > 0) lineFirst_ = std::max(lineFirst_, std::min(c, kMaxTwips));
      if (indentsOpen_) paragraph_.leftIndent = left_;
      break;
    default: break;
  }
}

void ParagraphBuilder::Character(const char* utf8, size_t length, Cell kind) {
  // A required hyphen right after a letter is part of a word a line may end
  // in ("well-" "known"): the next line joins it without a blank.
  if (kind == Cell::kJoiningHyphen && !(lineBegun_ && pendingBlanks_ == 0 && last_ == Cell::kText))
    kind = Cell::kText;
  SettleTab();
  if (back_ != 0 && Strike(utf8, length, kind)) return;
  BeginCell(false);
  PlaceBlanks(false);
  Append(utf8, length, style_);
  last_ = kind;
  if (lineHasTab_) textAfterTab_ = true;
}

void ParagraphBuilder::Blank() {
  if (back_ != 0) {
    if (heldFirst_ != 0) --heldFirst_;      // a held blank takes its cell before the backspace
    else if (Strike(" ", 1, Cell::kText)) return;  // a blank strikes nothing, but uses the backspace
  }
  // A line joined to the one before begins with the one blank the join puts.
  if (!lineBegun_ && state_ == State::kOpen) return;
  if (pendingBlanks_ < kMaxParagraphBytes) ++pendingBlanks_;
}

void ParagraphBuilder::Tab() {
  // A held tab takes its cell before the backspace; any other ends it.
  if (heldFirst_ != 0) --heldFirst_;
  else back_ = 0;
  BeginCell(true);
  SettleTab();
  tabUnsettled_ = true;
  PlaceBlanks(true);
  RunStyle plain;  // a tab is layout, not text: it takes no attributes
  plain.fontSize = style_.fontSize;
  NewRun(plain).tab = true;
  last_ = Cell::kTab;
  if (bytes_ >= kMaxParagraphBytes) Bound();
}

void ParagraphBuilder::BeginCell(bool tab) {
  if (lineBegun_) return;
  if (state_ == State::kFinished) HandOver();
  if (state_ == State::kIdle) {
    Begin();
  } else {
    // The first cell of a line that joins the one before.
    std::vector<ParagraphRun>& runs = paragraph_.runs;
    if (join_ == Join::kDropHyphen && !runs.empty() && !runs.back().tab && !runs.back().text.empty()) {
      runs.back().text.pop_back();
      --bytes_;
      if (runs.back().text.empty()) {
        spareTexts_.push_back(std::move(runs.back().text));
        runs.pop_back();
      }
    } else if (join_ == Join::kBlank && !tab) {
      pendingBlanks_ = 1;
      PlaceBlanks(false);
    }
    justifiedBeforeJoin_ = paragraph_.justified;
    if (justifiable_) paragraph_.justified = true;
    lineJoined_ = true;
    if (indentsOpen_) {
      paragraph_.leftIndent = std::max(left_, lineFirst_);
      indentsOpen_ = false;
    }
    lineRun_ = paragraph_.runs.empty() ? 0 : paragraph_.runs.size() - 1;
    lineByte_ = paragraph_.runs.empty() ? 0 : paragraph_.runs.back().tab ? 1 : paragraph_.runs.back().text.size();
  }
  lineBegun_ = true;
}

void ParagraphBuilder::PlaceBlanks(bool beforeTab) {
  if (pendingBlanks_ == 0) return;
  const std::vector<ParagraphRun>& runs = paragraph_.runs;
  const RunStyle none;
  const RunStyle& before = !runs.empty() && !runs.back().tab ? runs.back().style : none;
  RunStyle style = Between(before, beforeTab ? none : style_);
  style.fontSize = style_.fontSize;
  const size_t n = pendingBlanks_;
  pendingBlanks_ = 0;
  if (!beforeTab && textAfterTab_) wordsAfterTab_ = true;
  if (runs.empty() || runs.back().tab || !(runs.back().style == style)) NewRun(style);
  paragraph_.runs.back().text.append(n, ' ');
  last_ = Cell::kText;
  bytes_ += n;
  if (bytes_ >= kMaxParagraphBytes) Bound();
}

void ParagraphBuilder::Append(const char* utf8, size_t length, const RunStyle& style) {
  std::vector<ParagraphRun>& runs = paragraph_.runs;
  if (runs.empty() || runs.back().tab || !(runs.back().style == style)) NewRun(style);
  runs.back().text.append(utf8, length);
  bytes_ += length;
  if (bytes_ >= kMaxParagraphBytes) Bound();
}

ParagraphRun& ParagraphBuilder::NewRun(const RunStyle& style) {
  ParagraphRun& r = paragraph_.runs.emplace_back();
  if (!spareTexts_.empty()) {
    r.text = std::move(spareTexts_.back());
    spareTexts_.pop_back();
    r.text.clear();
  }
  r.style = style;
  paragraph_.fontSize = std::max(paragraph_.fontSize, style.fontSize);
  bytes_ += kRunBytes;
  return r;
}

// Strikes a character over the cell back_ cells from the line's end, as the
// page layout does, so that the text reads as the text output shows it: the
// letter an accent composes with, else the letter under an underscore or
// the character over a blank, else the last one struck.  False when there
// is no cell of the line's there (its start, or a tab), and the character
// goes on as it came.
bool ParagraphBuilder::Strike(const char* utf8, size_t length, Cell kind) {
  const uint32_t wanted = back_;
  back_ = 0;
  const char32_t over = DecodeUtf8(utf8, length);
  std::vector<ParagraphRun>& runs = paragraph_.runs;
  // The blanks not yet placed are the line's last cells.
  const auto strikeBlank = [&](uint32_t n) {
    back_ = static_cast<uint16_t>(n - 1);
    if (over == U' ') return true;
    // A character over a blank takes its place; the blanks after it wait on.
    pendingBlanks_ -= n;
    back_ = 0;
    Character(utf8, length, kind);
    pendingBlanks_ = n - 1;
    back_ = static_cast<uint16_t>(n - 1);
    return true;
  };
  if (wanted <= pendingBlanks_) return strikeBlank(wanted);
  if (!lineBegun_ || runs.empty()) return pendingBlanks_ != 0 && strikeBlank(pendingBlanks_);
  const auto cellEnd = [&](size_t r) { return runs[r].tab ? size_t{1} : runs[r].text.size(); };
  const auto atLineStart = [&](size_t r, size_t i) { return r < lineRun_ || (r == lineRun_ && i <= lineByte_); };
  uint32_t n = pendingBlanks_;
  size_t r = runs.size() - 1, i = cellEnd(r);
  size_t cellRun = 0, cellAt = 0;
  bool found = false;
  while (n < wanted) {
    while (i == 0 && r > 0 && !atLineStart(r, i)) i = cellEnd(--r);
    if (i == 0 || atLineStart(r, i)) break;
    if (runs[r].tab) {
      i = 0;
    } else {
      --i;
      while (i > 0 && (static_cast<unsigned char>(runs[r].text[i]) & 0xC0) == 0x80) --i;
    }
    cellRun = r;
    cellAt = i;
    found = true;
    ++n;
  }
  if (!found) return pendingBlanks_ != 0 && strikeBlank(pendingBlanks_);
  if (runs[cellRun].tab) return false;
  back_ = static_cast<uint16_t>(n - 1);
  std::string& text = runs[cellRun].text;
  const size_t cellLength = std::min(Utf8Length(static_cast<unsigned char>(text[cellAt])), text.size() - cellAt);
  const char32_t cell = DecodeUtf8(text.data() + cellAt, cellLength);
  if (over == U' ' || over == cell || over == U'_') return true;  // an underscore underlines: the letter stays
  char composed[4];
  size_t composedLength = 0;
  if (cell == U' ') {
    composedLength = 0;
  } else if (char32_t c = ComposeAccent(cell, over); c != 0) {
    composedLength = EncodeUtf8(c, composed);
  } else if (char32_t d = ComposeAccent(over, cell); d != 0) {
    composedLength = EncodeUtf8(d, composed);
  }
  const bool lastCell = cellRun == runs.size() - 1 && cellAt + cellLength == text.size() && pendingBlanks_ == 0;
  if (composedLength != 0) text.replace(cellAt, cellLength, composed, composedLength);
  else text.replace(cellAt, cellLength, utf8, length);
  bytes_ = bytes_ - cellLength + (composedLength != 0 ? composedLength : length);
  if (lastCell) last_ = composedLength == 0 && kind == Cell::kSyllableHyphen ? kind : Cell::kText;
  return true;
}

// A tab makes columns: its line is not joined to the one before (header's
// rules).  An indent tab after text comes as a tab too, then the indent it
// sets: that one is no column, so a tab counts once the next cell comes.
void ParagraphBuilder::SettleTab() {
  if (!tabUnsettled_) return;
  tabUnsettled_ = false;
  lineHasTab_ = true;
  textAfterTab_ = wordsAfterTab_ = false;
  if (lineJoined_) SplitLine();
}

void ParagraphBuilder::LineEnd(uint8_t byte) {
  SettleTab();
  back_ = heldFirst_ = 0;
  const bool page = IsPageEnd(byte);
  if (lineBegun_) {
    // A row of a table ends its paragraph at any line end.
    if (IsSoft(byte) && !(lineHasTab_ && !wordsAfterTab_)) {
      // The paragraph goes on; how its next line joins this one waits for
      // that line's first cell (a blank line ends the paragraph instead).
      softEnd_ = byte;
      justifiable_ = alignment_ == VW_ALIGN_JUSTIFIED;
      join_ = last_ == Cell::kSyllableHyphen                                    ? Join::kDropHyphen
              : last_ == Cell::kTab                                             ? Join::kNone
              : last_ == Cell::kJoiningHyphen && pendingBlanks_ == 0 ? Join::kNone
                                                                                : Join::kBlank;
    } else {
      paragraph_.end = byte;
      state_ = State::kFinished;
      indentsOpen_ = false;
    }
  } else if (page) {
    // A page end on an empty line ends no line: it ends the paragraph
    // before, or, on a page with none, makes an empty one (the page stays).
    if (state_ == State::kOpen || (state_ == State::kFinished && pageHasParagraph_)) {
      paragraph_.end = byte;
    } else {
      if (state_ == State::kFinished) HandOver();
      Begin();
      paragraph_.end = byte;
    }
    state_ = State::kFinished;
    indentsOpen_ = false;
  } else {
    // A blank line ends the paragraph and is an empty one of its own.
    if (state_ == State::kOpen) paragraph_.end = softEnd_;
    if (state_ != State::kIdle) HandOver();
    Begin();
    paragraph_.end = byte;
    state_ = State::kFinished;
    indentsOpen_ = false;
  }
  if (page) {
    pageBreak_ = true;
    pageHasParagraph_ = false;
  }
  pendingBlanks_ = 0;  // blanks that end a line: a join puts one back
  lineBegun_ = lineHasTab_ = textAfterTab_ = wordsAfterTab_ = tabUnsettled_ = lineJoined_ = false;
  lineFirst_ = 0;
  lineEnd_ = 0;
}

// The current line, joined to the paragraph before, turns out a row of
// columns: the paragraph before ends where its last line ended, and the
// line's cells so far begin a paragraph of their own.
void ParagraphBuilder::SplitLine() {
  lineJoined_ = false;
  std::vector<ParagraphRun>& runs = paragraph_.runs;
  if (lineRun_ >= runs.size() || (lineRun_ == 0 && lineByte_ == 0)) return;  // nothing before the line
  tail_.clear();
  ParagraphRun& first = runs[lineRun_];
  if (!first.tab && lineByte_ < first.text.size()) {
    ParagraphRun& moved = tail_.emplace_back();
    moved.text.assign(first.text, lineByte_);
    moved.style = first.style;
    first.text.resize(lineByte_);
  }
  for (size_t r = lineRun_ + 1; r < runs.size(); ++r) tail_.push_back(std::move(runs[r]));
  runs.resize(lineRun_ + 1);
  // Undo the join: the blank it put, or the syllable hyphen it dropped.
  if (join_ == Join::kBlank && !runs.back().tab && !runs.back().text.empty() && runs.back().text.back() == ' ')
    runs.back().text.pop_back();
  else if (join_ == Join::kDropHyphen)
    Append("-", 1, runs.back().tab ? style_ : runs.back().style);
  if (!runs.back().tab && runs.back().text.empty()) {
    spareTexts_.push_back(std::move(runs.back().text));
    runs.pop_back();
  }
  paragraph_.justified = justifiedBeforeJoin_;
  paragraph_.end = softEnd_;
  HandOver();
  Begin();
  for (ParagraphRun& cell : tail_) {
    NewRun(cell.style).text.swap(cell.text);
    paragraph_.runs.back().tab = cell.tab;
    bytes_ += paragraph_.runs.back().text.size();
  }
  for (ParagraphRun& cell : tail_) spareTexts_.push_back(std::move(cell.text));
  tail_.clear();
}

void ParagraphBuilder::Begin() {
  paragraph_.tabs = stops_;
  paragraph_.firstIndent = std::max(left_, lineFirst_);
  paragraph_.leftIndent = left_;
  paragraph_.spacing = spacing_;
  paragraph_.fontSize = style_.fontSize;
  paragraph_.pageBreakBefore = pageBreak_;
  pageBreak_ = false;
  pageHasParagraph_ = true;
  state_ = State::kOpen;
  indentsOpen_ = true;
  justifiable_ = false;
  join_ = Join::kBlank;
  last_ = Cell::kNone;
  bytes_ = 0;
  lineRun_ = lineByte_ = 0;
}

void ParagraphBuilder::HandOver() {
  sink_.Take(paragraph_);
  for (ParagraphRun& r : paragraph_.runs) spareTexts_.push_back(std::move(r.text));
  paragraph_.Clear();
  state_ = State::kIdle;
  indentsOpen_ = false;
}

// A paragraph that reaches the bound is handed over where it stands and the
// line goes on in a new one.
void ParagraphBuilder::Bound() {
  paragraph_.end = 0;
  HandOver();
  Begin();
  paragraph_.firstIndent = left_;
  lineBegun_ = true;
  lineJoined_ = false;
}

bool ParagraphBuilder::Finish() {
  SettleTab();
  if (state_ == State::kOpen) paragraph_.end = 0;  // the end of the data
  if (state_ != State::kIdle) HandOver();
  return sink_.Finish();
}

}  // namespace dcafft::host
