/*
 * Turns the module's output routine calls into UTF-8 text, a standalone HTML page or a JSON Lines
 * trace. Text and HTML ask layout_ how many spaces go before a character, write them, then the
 * character, then advance the layout. A field's padding is known only when the field closes, so it
 * is inserted back at fieldStart_. HTML also holds one finished line back, since its markup
 * depends on the line after it; Finish writes that line and the closing tags.
 */
#include "host/renderers.h"

#include <cstdarg>
#include <cstdio>

namespace dcafft::host {
namespace {

// How the special marks read, in both formats.
const char* MarkText(uint16_t code) {
  switch (code) {
    case VW_SPECIAL_MARK_41: return "\u00A0";  // required space: no-break space
    case VW_SPECIAL_MARK_60: return "-";       // required hyphen
    case VW_SPECIAL_MARK_CA: return "-";       // syllable hyphen, where a line was broken
    default: return " ";                       // the control marks 8, 9, 10 keep their column
  }
}

// The bytes of a multi-byte UTF-8 character match none of these cases, so such characters pass
// through whole.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- text

void TextRenderer::Mark(const char* utf8) {
  Pad(layout_.BeginOutput());
  out_.Append(utf8);
  layout_.Advance();
}

// The padding goes in front of text already written, so fieldStart_ must still be an offset into
// the buffer. OnBreak therefore flushes after this call, not before it.
void TextRenderer::EndField() {
  const int pad = layout_.CloseField();
  if (pad > 0) out_.Insert(fieldStart_, static_cast<size_t>(pad), ' ');
}

void TextRenderer::OnSpecial(uint16_t code) {
  switch (code) {
    case VW_SPECIAL_TAB:
      // The old field closes first because its padding shifts all that follows; fieldStart_ is
      // taken last for the same reason.
      EndField();
      Pad(layout_.Tab());
      fieldStart_ = out_.size();
      break;
    case VW_SPECIAL_LINE_END:  // the page ends
      EndField();
      if (layout_.begun()) out_.Append("\n");
      out_.Append("\f");
      layout_.NewLine();
      break;
    default:
      Mark(MarkText(code));
  }
  Flow();
}

uint16_t TextRenderer::OnBreak(uint16_t kind, int32_t) {
  EndField();
  // A carrier return ends even an empty line; another kind of break adds a newline only when the
  // layout has begun one.
  if (kind == SO_BREAK_CARRIER_RETURN || layout_.begun()) out_.Append("\n");
  layout_.NewLine();
  out_.MaybeFlush();
  return 0;
}

void TextRenderer::OnFormat(int32_t kind, int32_t a, int32_t, int32_t c) {
  switch (kind) {
    case VW_FORMAT_TABS_BEGIN: layout_.BeginTabList(); break;
    case VW_FORMAT_TABS_END: layout_.EndTabList(); break;
    case VW_FORMAT_INDENTS: Pad(layout_.Indents(a, c)); break;
    default: break;
  }
}

// ---------------------------------------------------------------- HTML

namespace {

constexpr const char kHtmlHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="generator" content="dcafft">
<title>)";

// The head stops inside the title element and this text closes it, so the escaped title must be
// written between the two.
constexpr const char kHtmlStyle[] = R"(</title>
<style>
body { margin: 0; padding: 2em; background: #e8e8e8; }
.doc { display: inline-block; background: #fff; padding: 1in; box-shadow: 0 0 6px #aaa;
       font-family: "Courier New", Courier, "Liberation Mono", monospace; font-size: 12pt;
       line-height: 12pt; color: #000; }
.l { white-space: pre; }
.l.j { white-space: pre-wrap; text-align: justify; text-align-last: justify; }
.b { font-weight: bold; }
.u { text-decoration: underline; }
.s { text-decoration: line-through; }
.u.s { text-decoration: underline line-through; }
.sup { position: relative; top: -0.4em; }
.sub { position: relative; top: 0.3em; }
.page-end { border-bottom: 1px dashed #999; margin: 1em -1in; break-after: page; }
@media print { body { background: none; padding: 0; } .doc { box-shadow: none; padding: 0; }
               .page-end { border: none; margin: 0; } }
</style>
</head>
<body>
<div class="doc">
)";

constexpr const char kHtmlTail[] = "</div>\n</body>\n</html>\n";

}  // namespace

HtmlRenderer::HtmlRenderer(const CodePage& page, Sink& sink, const std::string& title)
    : page_(page), out_(sink) {
  for (size_t b = 0; b < escaped_.size(); ++b)
    AppendEscaped(escaped_[b], std::string_view(page[b].bytes, page[b].length));
  out_.text() += kHtmlHead;
  AppendEscaped(out_.text(), title);
  out_.text() += kHtmlStyle;
}

// line_ starts inside the div's opening tag: EmitHeldLine writes the tag up to its class, and this
// adds an optional style and the '>'.
void HtmlRenderer::OpenLine() {
  if (lineOpen_) return;
  lineOpen_ = true;
  line_.clear();
  // 240 is the stylesheet's 12pt in twentieths of a point, so it needs no style; 480 gives 480 /
  // 20.0 = 24pt. Values outside 1 to 14400 fall back to the stylesheet.
  if (spacing_ != 240 && spacing_ > 0 && spacing_ <= 14400) {
    char style[64];
    std::snprintf(style, sizeof style, " style=\"line-height:%gpt\"", spacing_ / 20.0);
    line_ += style;
  }
  line_ += '>';
}

void HtmlRenderer::Pad(int spaces) {
  if (spaces <= 0) return;
  OpenLine();
  // A span that is merely bold runs on across the spaces. A closed one is reopened by Put at the
  // next character.
  if (spanOpen_ && (open_.underline || open_.overstrike)) {
    // Padding is layout, not text: it takes no underline.
    line_ += "</span>";
    spanOpen_ = false;
  }
  line_.append(static_cast<size_t>(spaces), ' ');
}

void HtmlRenderer::Put(std::string_view escaped, char ascii) {
  OpenLine();
  // Styles are compared when a character is written, not when they change, so bold switched on and
  // off with no text between leaves no empty span.
  if (spanOpen_ && !(open_ == style_)) {
    line_ += "</span>";
    spanOpen_ = false;
  }
  if (!spanOpen_ && !(style_ == Style{})) {
    line_ += "<span class=\"";
    if (style_.bold) line_ += "b ";
    if (style_.underline) line_ += "u ";
    if (style_.overstrike) line_ += "s ";
    if (style_.script > 0) line_ += "sup ";
    if (style_.script < 0) line_ += "sub ";
    // Each class name ends in a space, and the last space becomes the attribute's closing quote.
    line_.back() = '"';
    line_ += '>';
    open_ = style_;
    spanOpen_ = true;
  }
  line_ += escaped;
  layout_.Advance(ascii);
  // A document without line ends must not be held whole in memory.
  if (line_.size() > kMaxLineBytes) EndLine(false);
}

void HtmlRenderer::OnChar(uint16_t code) {
  Pad(layout_.BeginOutput());
  const Utf8Char& c = page_[code & 0xFF];
  Put(escaped_[code & 0xFF], c.length == 1 ? c.bytes[0] : 0);
}

void HtmlRenderer::EndField() {
  const int pad = layout_.CloseField();
  if (pad > 0) line_.insert(fieldStart_, static_cast<size_t>(pad), ' ');
}

void HtmlRenderer::Tab() {
  EndField();
  Pad(layout_.Tab());
  // Pad opens no line when no spaces are due. Without the '>' in line_, fieldStart_ would lie
  // inside the tag, and so would the padding inserted there later.
  OpenLine();
  if (spanOpen_) {
    // A field's padding goes outside any styled span.
    line_ += "</span>";
    spanOpen_ = false;
  }
  fieldStart_ = line_.size();
}

void HtmlRenderer::OnSpecial(uint16_t code) {
  switch (code) {
    case VW_SPECIAL_TAB:
      Tab();
      break;
    case VW_SPECIAL_LINE_END:
      EndLine(true);
      break;
    default:
      Pad(layout_.BeginOutput());
      // Put escapes nothing, so a mark's text must already be valid HTML, as the strings of
      // MarkText are.
      Put(code == VW_SPECIAL_MARK_41 ? "&nbsp;" : MarkText(code), 0);
  }
}

void HtmlRenderer::EmitHeldLine(bool nextIsText) {
  if (!haveHeld_) return;
  std::string& out = out_.text();
  // The last line of a justified paragraph stays ragged.
  out += heldJustified_ && nextIsText ? "<div class=\"l j\"" : "<div class=\"l\"";
  out += held_;
  out += heldEmpty_ ? "<br></div>\n" : "</div>\n";
  haveHeld_ = false;
  out_.MaybeFlush();
}

// Moves the finished line into held_ and writes the one held before, now that it is known whether
// text follows. Of three justified lines followed by an empty one, the first two are written
// justified and the third ragged. A page end releases its own line at once, so that it comes
// before the page-end div.
void HtmlRenderer::EndLine(bool pageEnd) {
  EndField();
  if (spanOpen_) line_ += "</span>";
  spanOpen_ = false;
  const bool empty = !lineOpen_;
  // The bare '>' completes the tag; EmitHeldLine adds a line break, without which the div would
  // have no height.
  if (empty) line_ = ">";
  EmitHeldLine(!empty);
  held_.swap(line_);
  heldJustified_ = lineJustified_ && !empty;
  heldEmpty_ = empty;
  haveHeld_ = true;
  lineOpen_ = false;
  lineJustified_ = false;
  layout_.NewLine();
  if (pageEnd) {
    EmitHeldLine(false);
    out_.text() += "<div class=\"page-end\"></div>\n";
  }
}

uint16_t HtmlRenderer::OnBreak(uint16_t kind, int32_t) {
  if (kind == SO_BREAK_CARRIER_RETURN) {
    // Set before EndLine, which reads the flag and clears it. Lines ended by their size, a page
    // end or Finish stay ragged.
    lineJustified_ = alignment_ == VW_ALIGN_JUSTIFIED;
    EndLine(false);
  } else if (lineOpen_) {
    EndLine(false);
  }
  return 0;
}

void HtmlRenderer::OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
  switch (kind) {
    case VW_FORMAT_ATTRIBUTE:
      if (a == VW_ATTR_2) style_.bold = b != 0;
      if (a == VW_ATTR_4) style_.underline = b != 0;
      if (a == VW_ATTR_12) style_.overstrike = b != 0;
      // Superscript and subscript share one value, so switching either off returns to the
      // baseline, whichever was on.
      if (a == VW_ATTR_SUPERSCRIPT) style_.script = b != 0 ? 1 : 0;
      if (a == VW_ATTR_SUBSCRIPT) style_.script = b != 0 ? -1 : 0;
      break;
    case VW_FORMAT_ALIGNMENT: alignment_ = a; break;
    case VW_FORMAT_TABS_BEGIN: layout_.BeginTabList(); break;
    case VW_FORMAT_TABS_END: layout_.EndTabList(); break;
    case VW_FORMAT_INDENTS: Pad(layout_.Indents(a, c)); break;
    default: break;
  }
}

bool HtmlRenderer::Finish() {
  // EndLine only moves the open line into held_, so the held line must still be written after it
  // and before the tail.
  if (lineOpen_) EndLine(false);
  EmitHeldLine(false);
  out_.text() += kHtmlTail;
  return out_.Flush();
}

// ---------------------------------------------------------------- trace

void TraceRenderer::Line(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  // n is the full length even if the buffer cut the text, so a format must stay under 160 bytes.
  // The longest here, SoTabStop, takes at most 70 plus four numbers of 11 characters, 114 in all.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out_.text().append(line, static_cast<size_t>(n));
  out_.text() += '\n';
  out_.MaybeFlush();
}

void TraceRenderer::OnChar(uint16_t code) { Line(R"({"routine":"SoChar","code":%u})", code); }
void TraceRenderer::OnSpecial(uint16_t code) { Line(R"({"routine":"SoSpecial","code":%u})", code); }
void TraceRenderer::OnFontSize(uint16_t size) { Line(R"({"routine":"SoFontSize","size":%u})", size); }
void TraceRenderer::OnTabStop(const TabStopDef* d) {
  Line(R"({"routine":"SoTabStop","kind":%d,"alignChar":%d,"leader":%d,"stopPosition":%d})",
       d->kind, d->alignChar, d->leader, d->stopPosition);
}
uint16_t TraceRenderer::OnBreak(uint16_t kind, int32_t zero) {
  Line(R"({"routine":"SoBreak","kind":%u,"arg":%d})", kind, zero);
  return 0;
}
void TraceRenderer::OnSectionStart(int32_t a, int32_t b, int32_t c) {
  Line(R"({"routine":"SoSectionStart","a":%d,"b":%d,"c":%d})", a, b, c);
}
void TraceRenderer::OnDataEnd(uint16_t value) { Line(R"({"routine":"SoDataEnd","value":%u})", value); }
void TraceRenderer::OnFontId(uint16_t font) { Line(R"({"routine":"SoFontId","font":%u})", font); }
void TraceRenderer::OnSpacing(uint16_t three, int32_t twips, int32_t zero1, int32_t zero2) {
  Line(R"({"routine":"SoSpacing","a":%u,"twips":%d,"c":%d,"d":%d})", three, twips, zero1, zero2);
}
void TraceRenderer::OnCharSet(uint32_t set) { Line(R"({"routine":"SoCharSet","set":%u})", set); }
void TraceRenderer::OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
  Line(R"({"routine":"SoFormat","kind":%d,"a":%d,"b":%d,"c":%d})", kind, a, b, c);
}

}  // namespace dcafft::host
