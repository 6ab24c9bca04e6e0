#include <cstdio>

#include "render/formats.h"
#include "render/renderers.h"
#include "render/sheet_flow.h"

namespace dcafft::host {
namespace {

// Everything that reaches the markup goes through here, the document's
// characters and the title alike.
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

// A run's text; a cell with characters struck over it is a span that
// draws them on top, the cell's own character staying its text.
void AppendCells(std::string& out, const Line& line, const TextRun& r, size_t& next) {
  const std::vector<Overprint>& struck = line.overprints;
  size_t at = r.begin;
  const size_t end = r.begin + r.length;
  while (next < struck.size() && struck[next].at < end) {
    const size_t cell = struck[next].at;
    if (cell < at) {
      ++next;
      continue;
    }
    size_t length = 1;
    while (cell + length < end && (static_cast<unsigned char>(line.text[cell + length]) & 0xC0) == 0x80) ++length;
    AppendEscaped(out, std::string_view(line.text).substr(at, cell - at));
    out += "<span class=\"o\" data-o=\"";
    for (; next < struck.size() && struck[next].at == cell; ++next)
      AppendEscaped(out, std::string_view(line.struck).substr(struck[next].begin, struck[next].length));
    out += "\">";
    AppendEscaped(out, std::string_view(line.text).substr(cell, length));
    out += "</span>";
    at = cell + length;
  }
  AppendEscaped(out, std::string_view(line.text).substr(at, end - at));
}

void AppendF(std::string& out, const char* format, double value) {
  char number[48];
  const int n = std::snprintf(number, sizeof number, format, value);
  out.append(number, static_cast<size_t>(n));
}

constexpr const char kDoctype[] = "<!DOCTYPE html>\n<html lang=\"";
constexpr const char kHead[] = R"(">
<head>
<meta charset="utf-8">
<meta name="generator" content="dcafft">
<title>)";

// Lengths of the paper are filled in between these pieces: W and H the
// paper, M the margin, T the text's width inside the margins.  The font's
// advance is 0.6 em, so a 12 pt font sets 10 characters to the inch and
// 1ch is one column.  Each .page is one sheet, broken where the PDF's
// sheets break (sheet_flow.h).  A line may run into the right margin up to
// the paper's edge, as on the sheets: printed, the page box takes the right
// margin in, or the browser would shrink the whole sheet to fit such a
// line.  It takes the foot margin in too: each sheet ends in a page break
// anyway, and lines whose height the browser rounds (14.4 pt) may add up
// to a little more than the sheet holds, which would push the last over.
// A script is set at 0.58 em (kScriptScale) and keeps its
// column (letter-spacing 0.6 / 0.58 - 0.6 em), raised a third of the
// body's size (0.33 / 0.58 em) or lowered an eighth (0.125 / 0.58 em),
// without making its line taller.  An
// overprinted cell (.o) draws the characters struck over it on top.
constexpr const char kStyle[] = R"(</title>
<style>
@page { size: %Wpt %Hpt; margin: %Mpt 0 0 %Mpt; }
body { margin: 0; padding: 1em 0; background: #e8e8e8; }
.doc { font-family: "Liberation Mono", "Courier New", Courier, monospace; font-size: 12pt;
       line-height: 12pt; color: #000; }
.page { box-sizing: border-box; width: %Wpt; min-height: %Hpt; padding: %Mpt; margin: 0 auto 1em;
        background: #fff; box-shadow: 0 0 6px #aaa; overflow-wrap: normal; }
.l { white-space: pre; }
.k { word-spacing: 0; }
.b { font-weight: bold; }
.u { text-decoration: underline; }
.s { text-decoration: line-through; }
.u.s { text-decoration: underline line-through; }
.sup, .sub { font-size: 0.58em; line-height: 0; letter-spacing: 0.4345em; position: relative; }
.sup { top: -0.569em; }
.sub { top: 0.2155em; }
.o { position: relative; }
.o::after { content: attr(data-o); position: absolute; left: 0; letter-spacing: -0.6em; }
@media print {
  body { background: none; padding: 0; }
  .page { width: %Tpt; min-height: 0; padding: 0; margin: 0; box-shadow: none; }
  .page:not(:last-child) { break-after: page; }
}
</style>
</head>
<body>
<div class="doc">
)";

constexpr const char kTail[] = "</div>\n</body>\n</html>\n";

}  // namespace

HtmlDrawer::HtmlDrawer(Sink& sink, const std::string& title, const PageSetup& setup,
                       const std::string& language)
    : out_(sink), setup_(setup), flow_(setup) {
  std::string& out = out_.text();
  out += kDoctype;
  AppendEscaped(out, language);
  out += kHead;
  AppendEscaped(out, title);
  for (const char* c = kStyle; *c != '\0'; ++c) {
    if (*c != '%') {
      out += *c;
      continue;
    }
    ++c;
    AppendF(out, "%g",
            *c == 'W'   ? setup.width
            : *c == 'H' ? setup.height
            : *c == 'T' ? setup.width - 2 * setup.margin
                        : setup.margin);
  }
}

void HtmlDrawer::DrawLine(const Line& line) {
  std::string& out = out_.text();
  // Justified: the extra width goes to the blanks after the line's leading
  // padding, the same share to each, as on the sheets.
  int stretchable = 0;
  if (line.justified) {
    bool leading = true;
    for (const TextRun& r : line.runs) {
      leading = leading && r.padding;
      if (!leading)
        for (char c : line.Text(r)) stretchable += c == ' ';
    }
  }
  const bool justify = stretchable > 0 && line.measure > line.columns;
  out += justify ? "<div class=\"l j\"" : "<div class=\"l\"";
  std::string style;
  if (line.fontSize != 24) AppendF(style, "font-size:%gpt;", line.fontSize / 2.0);
  if (line.HeightPoints() != 12) AppendF(style, "line-height:%gpt;", line.HeightPoints());
  if (justify) AppendF(style, "word-spacing:%.4fch;", double(line.measure - line.columns) / stretchable);
  if (!style.empty()) {
    style.pop_back();
    out += " style=\"" + style + "\"";
  }
  if (justify) out += " data-measure=\"" + std::to_string(line.measure) + "\"";
  out += '>';
  if (line.empty) out += "<br>";
  bool leading = true;
  size_t struck = 0;  // the next of line.overprints
  for (const TextRun& r : line.runs) {
    leading = leading && r.padding;
    const RunStyle& s = r.style;
    const bool span = s.bold || s.underline || s.overstrike || s.script != 0 ||
                      s.fontSize != line.fontSize || (justify && leading);
    if (span) {
      out += "<span class=\"";
      if (s.bold) out += "b ";
      if (s.underline) out += "u ";
      if (s.overstrike) out += "s ";
      if (s.script > 0) out += "sup ";
      if (s.script < 0) out += "sub ";
      if (justify && leading) out += "k ";
      if (out.back() == ' ') out.pop_back();
      out += '"';
      if (s.fontSize != line.fontSize)
        AppendF(out, " style=\"font-size:%gpt\"", s.fontSize / 2.0 * (s.script != 0 ? kScriptScale : 1.0));
      out += '>';
    }
    AppendCells(out, line, r, struck);
    if (span) out += "</span>";
  }
  out += "</div>\n";
}

void HtmlDrawer::NewSheet() {
  std::string& out = out_.text();
  if (sheetOpen_) out += "</div>\n";
  out += "<div class=\"page\">\n";
  sheetOpen_ = true;
  flow_.NewSheet();
}

void HtmlDrawer::Draw(const Page& page) {
  if (page.first) NewSheet();
  for (const Line& line : page.lines) {
    ForEachSheetLine(setup_, line, [&](const Line& piece) {
      const double height = piece.HeightPoints();
      if (flow_.Full(height)) NewSheet();
      flow_.Put(height);
      DrawLine(piece);
    });
    out_.MaybeFlush();
  }
  if (!page.continues) {
    out_.text() += "</div>\n";
    sheetOpen_ = false;
  }
}

bool HtmlDrawer::Finish() {
  if (sheetOpen_) out_.text() += "</div>\n";
  out_.text() += kTail;
  return out_.Flush();
}

Conversion RenderHtml(const RenderJob& job) {
  HtmlRenderer renderer(job.page, job.sink, job.title, job.setup, job.language);
  return RunRenderer(job, renderer);
}

}  // namespace dcafft::host
