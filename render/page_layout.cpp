#include "render/page_layout.h"

#include <algorithm>

namespace dcafft::host {
namespace {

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

}  // namespace

double Line::HeightPoints() const {
  const int32_t twips = spacing >= kMinSpacing && spacing <= kMaxSpacing ? spacing : 240;
  return std::max(twips / 20.0, fontSize / 2.0);
}

void Line::Clear() {
  // The buffers keep their memory; the rest takes a new line's values
  // (kFresh's, so that a field added to Line needs nothing here but its
  // line below).
  static const Line kFresh;
  text.clear();
  runs.clear();
  columns = kFresh.columns;
  spacing = kFresh.spacing;
  fontSize = kFresh.fontSize;
  empty = kFresh.empty;
  justifiable = kFresh.justifiable;
  end = kFresh.end;
  justified = kFresh.justified;
  measure = kFresh.measure;
}

void PageLayout::CloseRun() {
  if (cursor_ == nullptr) return;
  Line& l = line();
  TextRun& r = l.runs.back();
  const auto size = static_cast<size_t>(cursor_ - l.text.data());
  r.length = size - r.begin;
  r.columns += openColumns_;
  closedAt_ = size;
  cursor_ = limit_ = bound_ = check_ = nullptr;
  openColumns_ = 0;
}

void PageLayout::Sync() {
  CloseRun();
  if (closedAt_ == kTrimmed) return;
  line().text.resize(closedAt_);
  closedAt_ = kTrimmed;
}

void PageLayout::OnTextSlowly(const uint8_t* bytes, uint32_t count) {
  const uint8_t* const end = bytes + count;
  while (bytes != end) {
    const auto left = static_cast<size_t>(end - bytes);
    // Outside a field, room for the rest of the run at once.
    const size_t room = left * runMap_.longest() + RunMap::kSlack;
    if (!columns_.fieldOpen() && (cursor_ == nullptr || limit_ - cursor_ < static_cast<ptrdiff_t>(room)))
      StartRun(room);
    const size_t fits =
        check_ == nullptr ? 0 : static_cast<size_t>(std::max<ptrdiff_t>(Room(), 0)) / runMap_.longest();
    if (fits == 0) {  // a field open, or the line's bound reached
      OnChar(*bytes++);
      continue;
    }
    const size_t n = std::min(left, fits);
    cursor_ = runMap_.Map(bytes, n, cursor_);
    bytes += n;
    openColumns_ += static_cast<int>(n);
    columns_.AdvanceOutsideField(static_cast<int>(n));
  }
}

void PageLayout::StartRun(size_t room) {
  CloseRun();
  Pad(columns_.BeginOutput());
  Line& l = line();
  const size_t size = closedAt_ == kTrimmed ? l.text.size() : closedAt_;
  closedAt_ = kTrimmed;
  // A field's text is a run of its own: its padding goes in front of it.
  if (l.runs.empty() || l.runs.back().padding || !(l.runs.back().style == style_) ||
      (columns_.fieldOpen() && l.runs.size() == fieldRun_))
    l.runs.push_back(TextRun{size, 0, 0, style_, false});
  // Room for a stretch of characters, never much past the line's bound;
  // the string grows as strings do.
  const size_t beforeBound = kMaxLineBytes + kStretch - std::min(size, kMaxLineBytes);
  const size_t wanted = size + std::max(kStretch, std::min(room, beforeBound));
  if (l.text.size() < wanted) l.text.resize(wanted);
  cursor_ = l.text.data() + size;
  limit_ = l.text.data() + l.text.size();
  bound_ = l.text.data() + kMaxLineBytes;
  check_ = columns_.fieldOpen() ? nullptr : bound_;
}

void PageLayout::PutSlowly(size_t length, char ascii) {
  columns_.Advance(ascii);
  if (columns_.fieldOpen() || cursor_ > bound_) Bound(length);
  if (cursor_ != nullptr) check_ = columns_.fieldOpen() ? nullptr : bound_;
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
  Sync();
  Line& l = line();
  if (l.runs.empty() || !l.runs.back().padding) {
    RunStyle plain;
    plain.fontSize = style_.fontSize;  // padding is layout, not text: it takes no attributes
    l.runs.push_back(TextRun{l.text.size(), 0, 0, plain, true});
  }
  TextRun& r = l.runs.back();
  l.text.append(static_cast<size_t>(columns), ' ');
  r.length += static_cast<size_t>(columns);
  r.columns += columns;
}

void PageLayout::EndField() {
  const int pad = columns_.CloseField();
  if (pad <= 0) return;
  Sync();
  RunStyle plain;
  plain.fontSize = style_.fontSize;
  Line& l = line();
  const auto n = static_cast<size_t>(pad);
  const size_t at = fieldRun_ < l.runs.size() ? l.runs[fieldRun_].begin : l.text.size();
  l.text.insert(at, n, ' ');
  for (size_t i = fieldRun_; i < l.runs.size(); ++i) l.runs[i].begin += n;
  l.runs.insert(l.runs.begin() + static_cast<std::ptrdiff_t>(fieldRun_), TextRun{at, n, pad, plain, true});
}

void PageLayout::Tab() {
  Sync();
  EndField();
  Pad(columns_.Tab());
  fieldRun_ = line().runs.size();
  fieldBytes_ = 0;
}

void PageLayout::EndLine(bool justifiable) {
  Sync();
  EndField();
  Line& l = line();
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
  columns_.NewLine();
  // Hand over a long page, keeping its last line: whether that one is
  // justified depends on the line after it.
  if (lines_.size() >= kMaxPageLines) HandOver(lines_.size() - 1, true, false);
  NextLine();
}

void PageLayout::NextLine() {
  if (spare_.empty()) {
    lines_.emplace_back();
    return;
  }
  lines_.push_back(std::move(spare_.back()));
  spare_.pop_back();
}

void PageLayout::HandOver(size_t count, bool continues, bool mark) {
  // A justifiable line is stretched when the next line has text: the last
  // line of a paragraph and a line before a page end stay as set.
  for (size_t i = 0; i < count; ++i) {
    Line& l = lines_[i];
    l.justified = l.justifiable && i + 1 < lines_.size() && !lines_[i + 1].empty &&
                  (i + 1 < count || continues);
  }
  // The measure of a justified line is the widest line of its paragraph.
  for (size_t i = 0; i < count;) {
    size_t end = i;
    int widest = 0;
    while (end < count && !lines_[end].empty) widest = std::max(widest, lines_[end++].columns);
    for (size_t k = i; k < end; ++k) lines_[k].measure = std::max(widest, lines_[k].columns);
    i = std::max(end, i + 1);
  }
  Page page;
  page.lines = std::span<const Line>(lines_.data(), count);
  page.number = pageNumber_;
  page.first = !pageBegun_;
  page.continues = continues;
  page.endsWithMark = mark;
  drawer_.Draw(page);
  for (size_t i = 0; i < count; ++i) lines_[i].Clear();
  if (spare_.empty()) {
    // The drawn lines become the spares where they stand; only the lines
    // kept (the one being built, mostly) move.
    std::vector<Line> drawn = std::move(lines_);
    lines_ = std::move(spare_);
    lines_.clear();
    for (size_t i = count; i < drawn.size(); ++i) lines_.push_back(std::move(drawn[i]));
    drawn.resize(count);
    spare_ = std::move(drawn);
  } else {
    for (size_t i = 0; i < count; ++i) spare_.push_back(std::move(lines_[i]));
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count));
  }
  pageBegun_ = continues;
  if (!continues) ++pageNumber_;
}

void PageLayout::EndPage(bool mark, bool last) {
  // The line being built is not part of the page unless something is on it.
  Sync();
  EndField();
  if (columns_.begun()) EndLine(false);
  lineEnd_ = 0;  // a page end on an empty line ends no line
  const size_t count = lines_.size() - 1;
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

uint16_t PageLayout::OnBreak(uint16_t kind, int32_t) {
  if (kind == SO_BREAK_CARRIER_RETURN) {
    EndLine(alignment_ == VW_ALIGN_JUSTIFIED);
  } else {
    EndField();
    if (columns_.begun()) EndLine(false);
  }
  return 0;
}

void PageLayout::OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
  CloseRun();
  switch (kind) {
    case VW_FORMAT_ATTRIBUTE:
      if (a == VW_ATTR_2) style_.bold = b != 0;
      if (a == VW_ATTR_4) style_.underline = b != 0;
      if (a == VW_ATTR_12) style_.overstrike = b != 0;
      if (a == VW_ATTR_SUPERSCRIPT) style_.script = b != 0 ? 1 : 0;
      if (a == VW_ATTR_SUBSCRIPT) style_.script = b != 0 ? -1 : 0;
      break;
    case VW_FORMAT_ALIGNMENT: alignment_ = a; break;
    case VW_FORMAT_TABS_BEGIN: columns_.BeginTabList(); break;
    case VW_FORMAT_TABS_END: columns_.EndTabList(); break;
    case VW_FORMAT_INDENTS: Pad(columns_.Indents(a, c)); break;
    default: break;
  }
}

bool PageLayout::Finish() {
  EndPage(false, true);
  return drawer_.Finish();
}

}  // namespace dcafft::host
