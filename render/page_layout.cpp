#include "render/page_layout.h"

#include <algorithm>

#include "render/accents.h"
#include "render/utf8.h"

namespace dcafft::host {
namespace {

std::string Encode(char32_t c) {
  char out[4];
  return std::string(out, EncodeUtf8(c, out));
}

// Puts `to` in place of the cell at `at` (`from` bytes), moving the runs
// and struck cells after it.  With `end`, the text ends there and the
// buffer's room past it stays room: the cell is replaced within it where it
// fits, and `end` moved.
void ReplaceCell(Line& l, size_t run, size_t at, size_t from, const std::string& to, size_t* end = nullptr) {
  if (end != nullptr && to.size() <= from + (l.text.size() - *end)) {
    std::memmove(l.text.data() + at + to.size(), l.text.data() + at + from, *end - at - from);
    std::memcpy(l.text.data() + at, to.data(), to.size());
  } else {
    l.text.replace(at, from, to);
  }
  if (end != nullptr) *end = *end - from + to.size();
  l.runs[run].length = l.runs[run].length - from + to.size();
  for (size_t i = run + 1; i < l.runs.size(); ++i) l.runs[i].begin = l.runs[i].begin - from + to.size();
  for (Overprint& o : l.overprints)
    if (o.at > at) o.at = o.at - from + to.size();
}

void AddStruck(Line& l, size_t at, std::string_view character) {
  Overprint o{at, static_cast<uint32_t>(l.struck.size()), static_cast<uint32_t>(character.size())};
  l.struck.append(character);
  const auto after = std::upper_bound(l.overprints.begin(), l.overprints.end(), at,
                                      [](size_t a, const Overprint& p) { return a < p.at; });
  l.overprints.insert(after, o);
}

// How the special marks read, in every format; 4 bytes each, as Put copies.
const Utf8Char& MarkText(uint16_t code) {
  static const Utf8Char kNoBreakSpace{2, {'\xC2', '\xA0', 0, 0}}, kHyphen{1, {'-', 0, 0, 0}},
      kBlank{1, {' ', 0, 0, 0}};
  switch (code) {
    case VW_SPECIAL_MARK_41: return kNoBreakSpace;  // required space
    case VW_SPECIAL_MARK_60: return kHyphen;        // required hyphen
    case VW_SPECIAL_MARK_CA: return kHyphen;        // syllable hyphen, where a line was broken
    default: return kBlank;                         // the control marks 8, 9, 10 keep their column
  }
}

// Spacings outside this range are not a page's: the default holds.
constexpr int32_t kMinSpacing = 1, kMaxSpacing = 14400;

bool SameAttributes(const RunStyle& a, const RunStyle& b) {
  return a.bold == b.bold && a.underline == b.underline && a.overstrike == b.overstrike &&
         a.script == b.script;
}

// The module reports the blanks it held after a format change met before
// the next character, so a run whose attributes differ from the text before
// it may start with blanks that stood on either side of the change.  They
// take only the attributes the text on both sides has (none at the line's
// start or after padding): an attribute's span starts at its first
// non-blank and ends at its last.
void GiveBackLeadingBlanks(Line& l) {
  for (size_t i = 0; i < l.runs.size(); ++i) {
    const TextRun& r = l.runs[i];
    if (r.padding || r.length == 0 || l.text[r.begin] != ' ') continue;
    const TextRun* before = i > 0 && !l.runs[i - 1].padding ? &l.runs[i - 1] : nullptr;
    RunStyle style = r.style;
    const RunStyle none;
    const RunStyle& other = before != nullptr ? before->style : none;
    style.bold = style.bold && other.bold;
    style.underline = style.underline && other.underline;
    style.overstrike = style.overstrike && other.overstrike;
    style.script = style.script == other.script ? style.script : 0;
    if (SameAttributes(style, r.style)) continue;
    size_t n = 0;
    while (n < r.length && l.text[r.begin + n] == ' ') ++n;
    if (n == 0) continue;
    const int columns = static_cast<int>(n);
    if (before != nullptr && before->style == style) {
      TextRun& b = l.runs[i - 1];
      b.length += n;
      b.columns += columns;
    } else if (n < r.length) {
      l.runs.insert(l.runs.begin() + static_cast<std::ptrdiff_t>(i), TextRun{r.begin, n, columns, style, false});
      ++i;
    } else {
      l.runs[i].style = style;
      continue;
    }
    TextRun& rest = l.runs[i];
    rest.begin += n;
    rest.length -= n;
    rest.columns -= columns;
    if (rest.length != 0) continue;
    // A span of blanks only is gone: the text on both sides may join again.
    l.runs.erase(l.runs.begin() + static_cast<std::ptrdiff_t>(i));
    TextRun& joined = l.runs[i - 1];
    if (i < l.runs.size() && !l.runs[i].padding && l.runs[i].style == joined.style) {
      joined.length += l.runs[i].length;
      joined.columns += l.runs[i].columns;
      l.runs.erase(l.runs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    --i;
  }
}

}  // namespace

double Line::HeightPoints() const {
  const int32_t twips = spacing >= kMinSpacing && spacing <= kMaxSpacing ? spacing : 240;
  return std::max(twips / 20.0, fontSize / 2.0);
}

void Line::Clear() {
  text.clear();
  ClearAllButText();
}

void Line::ClearAllButText() {
  // The buffers keep their memory; the rest takes a new line's values
  // (kFresh's: a field added to Line needs its line here).
  static const Line kFresh;
  runs.clear();
  overprints.clear();
  struck.clear();
  columns = kFresh.columns;
  spacing = kFresh.spacing;
  fontSize = kFresh.fontSize;
  empty = kFresh.empty;
  justifiable = kFresh.justifiable;
  end = kFresh.end;
  justified = kFresh.justified;
  measure = kFresh.measure;
}

void PageLayout::CloseOpenRun() {
  Line& l = line();
  TextRun& r = l.runs.back();
  const auto size = static_cast<size_t>(cursor_ - l.text.data());
  r.length = size - r.begin;
  r.columns += openColumns_;
  closedAt_ = size;
  cursor_ = limit_ = bound_ = check_ = room_ = nullptr;
  openColumns_ = 0;
}

void PageLayout::Trim() {
  line().text.resize(closedAt_);
  closedAt_ = kTrimmed;
}

void PageLayout::OnTextSlowly(const uint8_t* bytes, uint32_t count) {
  const uint8_t* const end = bytes + count;
  while (bytes != end) {
    const auto left = static_cast<size_t>(end - bytes);
    // Outside a field, room for the rest of the run at once.
    const size_t wanted = left * runMap_.longest() + RunMap::kSlack;
    // (Not while backspaces wait: OnChar strikes the next character over.)
    if (back_ == 0 && !columns_.fieldOpen() &&
        (cursor_ == nullptr || limit_ - cursor_ < static_cast<ptrdiff_t>(wanted)))
      StartRun(wanted);
    const size_t fits = static_cast<size_t>(std::max<ptrdiff_t>(room(), 0)) / runMap_.longest();
    if (fits == 0) {  // a field open, or the line's bound reached
      OnChar(*bytes++);
      continue;
    }
    const size_t n = std::min(left, fits);
    Took(runMap_.Map(bytes, n, cursor_), static_cast<uint32_t>(n));
    bytes += n;
  }
}

void PageLayout::StartRun(size_t room) {
  CloseRun();
  if (const int pad = columns_.BeginOutput(); pad > 0) Pad(pad);
  Line& l = line();
  const size_t size = TextEnd();
  closedAt_ = kTrimmed;
  // A field's text is a run of its own: its padding goes in front of it.
  if (l.runs.empty() || l.runs.back().padding || (styled_ && !(l.runs.back().style == style_)) ||
      (columns_.fieldOpen() && l.runs.size() == fieldRun_))
    l.runs.push_back(TextRun{size, 0, 0, style_, false});
  // Room for a stretch of characters, never much past the line's bound;
  // the string grows as strings do, and all it holds is room: a line takes
  // its buffer's whole size at once, not a run's worth at a time.
  const size_t beforeBound = kMaxLineBytes + kStretch - std::min(size - lineStart_, kMaxLineBytes);
  const size_t wanted = size + std::max(kStretch, std::min(room, beforeBound));
  if (l.text.size() < wanted) l.text.resize(std::max(wanted, l.text.capacity()));
  cursor_ = l.text.data() + size;
  limit_ = l.text.data() + l.text.size();
  bound_ = l.text.data() + lineStart_ + kMaxLineBytes;
  SetCheck();
}

void PageLayout::PutSlowly(size_t length, char ascii) {
  columns_.Advance(ascii);
  if (columns_.fieldOpen() || cursor_ > bound_) Bound(length);
  if (cursor_ != nullptr) SetCheck();
}

void PageLayout::PutBack(const char* utf8, size_t length, bool mark) {
  const bool held = heldFirst_ != 0 && length == 1 && utf8[0] == ' ';
  if (held) --heldFirst_;
  if (held || !Strike(utf8, length)) {
    const uint16_t back = back_;
    back_ = 0;
    Put(utf8, length, mark);
    back_ = held ? back : 0;
  }
  Sync();  // no run open while backspaces wait
}

// Strikes a character over the cell back_ cells from the line's end; false
// when there is no cell of the document's there (the line's start, or the
// layout's own padding), and the character goes on as it came.
bool PageLayout::Strike(const char* utf8, size_t length) {
  Line& l = line();
  // Unstyled, the line's buffer may hold room past the line (Sync).
  const size_t end = TextEnd();
  size_t at = end;
  uint16_t n = 0;
  while (n < back_ && at > lineStart_) {
    --at;
    while (at > lineStart_ && (static_cast<unsigned char>(l.text[at]) & 0xC0) == 0x80) --at;
    ++n;
  }
  size_t run = 0;
  while (run < l.runs.size() && l.runs[run].begin + l.runs[run].length <= at) ++run;
  if (n == 0 || run == l.runs.size() || l.runs[run].padding) {
    back_ = 0;
    return false;
  }
  back_ = static_cast<uint16_t>(n - 1);
  const size_t cellLength = std::min(Utf8Length(static_cast<unsigned char>(l.text[at])), end - at);
  const auto replace = [&](const std::string& to) {
    ReplaceCell(l, run, at, cellLength, to, closedAt_ == kTrimmed ? nullptr : &closedAt_);
  };
  const char32_t cell = DecodeUtf8(l.text.data() + at, cellLength);
  const char32_t over = DecodeUtf8(utf8, length);
  if (over == U' ' || over == cell) return true;  // a blank strikes nothing, a letter struck again is itself
  if (cell == U' ') {
    replace(std::string(utf8, length));
    return true;
  }
  if (over == U'_') {  // an underscore underlines: the letter stays the cell's
    AddStruck(l, at, std::string_view(utf8, length));
    return true;
  }
  char32_t composed = ComposeAccent(cell, over);
  if (composed == 0) composed = ComposeAccent(over, cell);
  if (composed != 0) {
    replace(Encode(composed));
    return true;
  }
  const std::string under(l.text, at, cellLength);
  replace(std::string(utf8, length));
  AddStruck(l, at, under);
  return true;
}

void PageLayout::Bound(size_t length) {
  // A field waits for its padding; a long one is closed where it stands.
  if (columns_.fieldOpen()) {
    fieldBytes_ += length;
    if (fieldBytes_ > kMaxFieldBytes) EndField();
  }
  // A document without line ends must not be held whole.
  if (cursor_ != nullptr && cursor_ > bound_) EndLine(false);
}

void PageLayout::Pad(int columns) {
  if (columns <= 0) return;
  CloseRun();
  Line& l = line();
  const size_t size = TextEnd();
  if (l.runs.empty() || !l.runs.back().padding) {
    RunStyle plain;
    plain.fontSize = style_.fontSize;  // padding is layout, not text: it takes no attributes
    l.runs.push_back(TextRun{size, 0, 0, plain, true});
  }
  TextRun& r = l.runs.back();
  const auto n = static_cast<size_t>(columns);
  // Into the room the closed run left, where it holds them: the next run
  // then needs no new room.
  if (closedAt_ != kTrimmed && l.text.size() - size >= n) {
    std::memset(l.text.data() + size, ' ', n);
    closedAt_ = size + n;
  } else {
    l.text.resize(size);
    closedAt_ = kTrimmed;
    l.text.append(n, ' ');
  }
  r.length += n;
  r.columns += columns;
}

void PageLayout::EndOpenField() {
  const int pad = columns_.CloseField();
  if (pad <= 0) return;
  CloseRun();
  RunStyle plain;
  plain.fontSize = style_.fontSize;
  Line& l = line();
  const auto n = static_cast<size_t>(pad);
  const size_t end = TextEnd();
  const size_t at = fieldRun_ < l.runs.size() ? l.runs[fieldRun_].begin : end;
  // Into the room past the line where it holds the padding, which the next
  // run then keeps.
  if (closedAt_ != kTrimmed && l.text.size() - end >= n) {
    std::memmove(l.text.data() + at + n, l.text.data() + at, end - at);
    std::memset(l.text.data() + at, ' ', n);
    closedAt_ = end + n;
  } else {
    if (closedAt_ != kTrimmed) Trim();
    l.text.insert(at, n, ' ');
  }
  for (size_t i = fieldRun_; i < l.runs.size(); ++i) l.runs[i].begin += n;
  for (Overprint& o : l.overprints)
    if (o.at >= at) o.at += n;
  l.runs.insert(l.runs.begin() + static_cast<std::ptrdiff_t>(fieldRun_), TextRun{at, n, pad, plain, true});
}

void PageLayout::Tab() {
  CloseRun();
  // A held tab takes its cells before the backspace; any other ends it.
  if (heldFirst_ != 0) --heldFirst_;
  else back_ = 0;
  EndField();
  Pad(columns_.Tab());
  fieldRun_ = line().runs.size();
  fieldBytes_ = 0;
}

void PageLayout::EndLine(bool justifiable) {
  if (textOut_ != nullptr) return WriteLine();
  Sync();
  EndField();
  Line& l = line();
  if (styled_) GiveBackLeadingBlanks(l);
  l.empty = !columns_.begun();
  l.columns = 0;
  l.fontSize = style_.fontSize;
  for (const TextRun& r : l.runs) {
    l.columns += r.columns;
    l.fontSize = std::max(l.fontSize, r.style.fontSize);
  }
  l.spacing = spacing_;
  l.justifiable = justifiable && !l.empty;
  l.end = lineEnd_;
  lineEnd_ = 0;
  back_ = heldFirst_ = 0;
  columns_.NewLine();
  // Hand over a long page, keeping its last line: whether that one is
  // justified depends on the line after it.
  if (count_ >= (styled_ ? kMaxPageLines : kUnstyledPieceLines)) HandOver(count_ - 1, true, false);
  NextLine();
}

void PageLayout::WriteLine() {
  Line& l = line();
  if (columns_.fieldOpen()) {
    CloseRun();
    EndOpenField();
  } else if (cursor_ != nullptr) {  // the open run ends here, and the line's runs with it
    closedAt_ = static_cast<size_t>(cursor_ - l.text.data());
    cursor_ = limit_ = bound_ = check_ = room_ = nullptr;
    openColumns_ = 0;
  }
  const size_t size = TextEnd();
  if (size < l.text.size()) {
    l.text[size] = '\n';
  } else {
    l.text.push_back('\n');
  }
  // The next line follows in the same buffer, the rest of which is its room.
  lineStart_ = size + 1;
  closedAt_ = lineStart_ < l.text.size() ? lineStart_ : kTrimmed;
  // A piece goes to the sink where it would had each line gone to the
  // output as it ended.
  if (textOut_->WouldFlush(lineStart_)) {
    PassLines();
    textOut_->MaybeFlush();
  } else if (lineStart_ >= kPassAt) {
    PassLines();
  }
  l.runs.clear();
  l.overprints.clear();
  l.struck.clear();
  lineEnd_ = 0;
  back_ = heldFirst_ = 0;
  columns_.NewLine();
}

// Only between lines: the line being built is empty, and its whole buffer
// is room again.
void PageLayout::PassLines() {
  if (lineStart_ == 0) return;
  Line& l = line();
  textOut_->Append(std::string_view(l.text.data(), lineStart_));
  lineStart_ = 0;
  closedAt_ = 0;
}

void PageLayout::HandOver(size_t count, bool continues, bool mark) {
  // A justifiable line is stretched when the next line has text: the last
  // line of a paragraph and a line before a page end stay as set.
  for (size_t i = 0; i < count && styled_; ++i) {
    Line& l = lines_[i];
    l.justified = l.justifiable && i + 1 < count_ && !lines_[i + 1].empty &&
                  (i + 1 < count || continues);
  }
  // The measure of a justified line is the widest line of its paragraph,
  // which an empty line or a paragraph end (0x06) closes.
  for (size_t i = 0; i < count && styled_;) {
    size_t end = i;
    int widest = 0;
    while (end < count && !lines_[end].empty) {
      widest = std::max(widest, lines_[end].columns);
      if (lines_[end++].end == VW_LINE_END_PARAGRAPH) break;
    }
    for (size_t k = i; k < end; ++k) lines_[k].measure = std::max(widest, lines_[k].columns);
    i = std::max(end, i + 1);
  }
  Page page;
  page.lines = std::span<const Line>(lines_.data(), count);
  page.number = pageNumber_;
  page.first = !pageBegun_;
  page.continues = continues;
  page.endsWithMark = mark;
  if (textOut_ != nullptr) PassLines();
  drawer_.Draw(page);
  for (size_t i = 0; i < count; ++i) lines_[i].ClearAllButText();
  // The lines kept (the one being built, mostly) go to the front, each
  // swapped with a drawn one, which becomes a spare where it lands.
  for (size_t i = 0; count != 0 && i + count < count_; ++i) std::swap(lines_[i], lines_[i + count]);
  count_ -= count;
  pageBegun_ = continues;
  if (!continues) ++pageNumber_;
}

void PageLayout::EndPage(bool mark, bool last) {
  // The line being built is not part of the page unless something is on it.
  Sync();
  EndField();
  if (columns_.begun()) EndLine(false);
  lineEnd_ = 0;  // a page end on an empty line ends no line
  const size_t count = count_ - 1;
  // Nothing after the last page end makes no page of its own.
  if (last && count == 0 && !pageBegun_ && pageNumber_ > 1) return;
  HandOver(count, false, mark);
}

void PageLayout::OnSpecial(uint16_t code) {
  switch (code) {
    case VW_SPECIAL_TAB: Tab(); break;
    case VW_SPECIAL_LINE_END: EndPage(true, false); break;
    default: {
      const Utf8Char& mark = MarkText(code);
      Put(mark.bytes, mark.length, true);
    }
  }
}

uint16_t PageLayout::OnOtherBreak(uint16_t kind) {
  if (kind == SO_BREAK_LINE_END && lineEnd_ == VW_LINE_END_PAGE) {
    // The formatter's page end ends its line and the page, as 0x3A does.
    EndPage(true, false);
  } else if (kind == SO_BREAK_LINE_END) {
    // Only a line inside a paragraph is stretched: a paragraph's end (0x06)
    // and a new line (0x15) stay as set.  Without SoLineEnd every line end
    // counts as one inside a paragraph.
    EndLine(alignment_ == VW_ALIGN_JUSTIFIED && (lineEnd_ == VW_LINE_END_LINE || lineEnd_ == 0));
  } else {
    EndField();
    if (columns_.begun()) EndLine(false);
  }
  return 0;
}

void PageLayout::OnCodePage(uint16_t, uint16_t codePage) {
  const CodePage* table = FollowDeclaration(codePageUse_, codePage);
  if (table == nullptr || table == codePage_) return;
  // The open run was mapped with the old page; the next maps with the new.
  CloseRun();
  codePage_ = table;
  runMap_ = RunMap(*table);
}

void PageLayout::OnOtherFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
  CloseRun();
  switch (kind) {
    case VW_FORMAT_ATTRIBUTE: SwitchAttribute(style_, a, b != 0); break;
    case VW_FORMAT_ALIGNMENT: alignment_ = a; break;
    case VW_FORMAT_TABS_BEGIN: columns_.BeginTabList(); break;
    case VW_FORMAT_TABS_END: columns_.EndTabList(); break;
    case VW_FORMAT_INDENTS: Pad(columns_.Indents(a, c)); break;
    default: break;
  }
}

bool PageLayout::Finish() {
  EndPage(false, true);
  if (textOut_ != nullptr) PassLines();
  return drawer_.Finish();
}

}  // namespace dcafft::host
