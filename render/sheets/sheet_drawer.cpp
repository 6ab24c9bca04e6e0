// Drawing the layout's lines on sheets with cairo, for PDF and PNG alike.
// The vertical model is the browser's: a line box as high as the line
// spacing (never below the font size), the glyphs centred in it by their
// ascent and descent, so the HTML page and the sheets put each baseline at
// the same height.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "render/sheet_flow.h"
#include "render/sheets/sheets.h"

namespace dcafft::host {
namespace {

constexpr const char* kFamily = kSheetFamily;
constexpr double kPitch = kColumnPitch;

void SetFont(cairo_t* cr, const RunStyle& s) {
  cairo_select_font_face(cr, kFamily, CAIRO_FONT_SLANT_NORMAL,
                         s.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, s.fontSize / 2.0 * (s.script != 0 ? kScriptScale : 1.0));
}

}  // namespace

bool SheetFontAvailable(std::string* why) {
  // fontconfig fails on memory running out with a null or FcFalse, and
  // takes no null pattern after it.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  if (pattern == nullptr) throw std::bad_alloc();
  if (!FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcPatternDestroy(pattern);
    throw std::bad_alloc();
  }
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr && result == FcResultOutOfMemory) throw std::bad_alloc();
  FcChar8* family = nullptr;
  const bool found = match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                     std::strcmp(reinterpret_cast<const char*>(family), kFamily) == 0;
  if (match != nullptr) FcPatternDestroy(match);
  if (!found) *why = std::string("the font ") + kFamily + " is not installed (fonts-liberation2)";
  return found;
}

void SheetDrawer::NewSheet() {
  if (cr_ != nullptr) EndSheet();
  cr_ = BeginSheet();
  if (cr_ != nullptr) {
    // Positions as laid out, not as hinting would round them.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }
  ++sheets_;
  flow_.NewSheet();
  inkOnSheet_ = false;
}

void SheetDrawer::EndSheets() {
  if (sheets_ == 0) NewSheet();
  if (cr_ != nullptr && paragraphOpen_) cairo_tag_end(cr_, "P");
  if (cr_ != nullptr && documentOpen_) cairo_tag_end(cr_, "Document");
  paragraphOpen_ = endPending_ = documentOpen_ = false;
  if (cr_ != nullptr) EndSheet();
  cr_ = nullptr;
}

// cairo (1.16) refuses the whole file, with a tag error when it is
// finished, where a sheet that leaves no ink saw a tag begin or end before
// another sheet: so a paragraph (and the document) begins just before its
// first ink, what leaves none (blanks) is not drawn, and a paragraph that
// ends on a sheet without ink of its own so far ends just before the next
// ink instead, on whichever sheet that is, or on the last.
void SheetDrawer::BeginInk() {
  if (tagged_ && endPending_) {
    cairo_tag_end(cr_, "P");
    paragraphOpen_ = endPending_ = false;
  }
  if (tagged_ && !paragraphOpen_) {
    if (!documentOpen_) cairo_tag_begin(cr_, "Document", "");
    documentOpen_ = true;
    cairo_tag_begin(cr_, "P", "");
    paragraphOpen_ = true;
  }
  inkOnSheet_ = true;
}

void SheetDrawer::EndParagraph() {
  if (!paragraphOpen_ || cr_ == nullptr) return;
  if (!inkOnSheet_) {
    endPending_ = true;
    return;
  }
  cairo_tag_end(cr_, "P");
  paragraphOpen_ = endPending_ = false;
}

namespace {

// Nothing on it but blanks, no rule under or through them, nothing struck
// over them: no paragraph's line but the end of one.
bool Blank(const Line& line) {
  if (!line.overprints.empty()) return false;
  for (const TextRun& r : line.runs) {
    if (r.padding) continue;
    const std::string_view text = line.Text(r);
    if (text.find_first_not_of(' ') != std::string_view::npos || r.style.underline || r.style.overstrike)
      return false;
  }
  return true;
}

}  // namespace

void SheetDrawer::Draw(const Page& page) {
  if (page.first) NewSheet();
  for (const Line& line : page.lines) {
    const bool blank = tagged_ && Blank(line);
    if (blank) EndParagraph();
    ForEachSheetLine(setup_, line, [&](const Line& piece) {
      const double height = piece.HeightPoints();
      if (flow_.Full(height)) NewSheet();
      const double top = flow_.Put(height);
      if (cr_ != nullptr && !piece.empty) DrawLine(piece, top);
    });
    // Only a carrier return keeps the paragraph open; the layout's own
    // ends (0: a page end, the end of the data) close it too.
    if (tagged_ && !blank && line.end != 0x0D) EndParagraph();
  }
}

void SheetDrawer::DrawLine(const Line& line, double top) {
  cairo_t* cr = cr_;
  RunStyle base;
  base.fontSize = line.fontSize;
  SetFont(cr, base);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  const double baseline =
      top + (line.HeightPoints() - (extents.ascent + extents.descent)) / 2 + extents.ascent;

  // Justified: the same extra to each blank after the leading padding.
  double extra = 0;
  if (line.justified && line.measure > line.columns) {
    int stretchable = 0;
    bool leading = true;
    for (const TextRun& r : line.runs) {
      leading = leading && r.padding;
      if (!leading) {
        const std::string_view text = line.Text(r);
        stretchable += static_cast<int>(std::count(text.begin(), text.end(), ' '));
      }
    }
    if (stretchable > 0) extra = (line.measure - line.columns) * kPitch * line.fontSize / 2.0 / stretchable;
  }

  std::vector<cairo_glyph_t> placed;
  std::vector<cairo_text_cluster_t> joined;
  size_t struck = 0;  // the next of line.overprints
  double x = setup_.margin;
  bool leading = true;
  for (const TextRun& r : line.runs) {
    leading = leading && r.padding;
    const double size = r.style.fontSize / 2.0;
    const double pitch = kPitch * size;
    const double start = x;
    if (r.padding) {
      x += r.columns * pitch + (leading ? 0 : extra * r.columns);
      continue;
    }
    SetFont(cr, r.style);
    // A script is set small and shifted (page_layout.h); it keeps its column.
    const double y = baseline - (r.style.script > 0   ? kSuperscriptRise * size
                                 : r.style.script < 0 ? -kSubscriptDrop * size
                                                      : 0);
    const double glyphSize = r.style.script != 0 ? kScriptScale * size : size;
    std::string_view text = line.Text(r);
    // cairo refuses control characters in text; no page shows them either.
    std::string shown;
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; })) {
      for (char c : text) shown += (c >= 0 && c < 0x20) || c == 0x7F ? std::string_view("\uFFFD") : std::string_view(&c, 1);
      text = shown;
    }
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    cairo_text_cluster_t* clusters = nullptr;
    int clusterCount = 0;
    cairo_text_cluster_flags_t flags{};
    if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), x, y, text.data(),
                                         static_cast<int>(text.size()), &glyphs, &count,
                                         &clusters, &clusterCount, &flags) != CAIRO_STATUS_SUCCESS) {
      x += r.columns * pitch;
      continue;
    }
    // Each character at its column, whatever the font's own advance; the
    // characters struck over a cell join its cluster, drawn where it is,
    // so that the cell's text stays one character.
    placed.clear();
    joined.assign(clusters, clusters + clusterCount);
    const bool strikes = shown.empty() && struck < line.overprints.size();
    size_t byte = 0;
    int glyph = 0;
    for (int c = 0; c < clusterCount; ++c) {
      const bool blank = clusters[c].num_bytes == 1 && text[byte] == ' ';
      for (int g = 0; g < clusters[c].num_glyphs && glyph < count; ++g, ++glyph) {
        placed.push_back(glyphs[glyph]);
        placed.back().x = x;
        placed.back().y = y;
      }
      for (; strikes && struck < line.overprints.size() && line.overprints[struck].at <= r.begin + byte; ++struck) {
        const Overprint& o = line.overprints[struck];
        if (o.at < r.begin + byte) continue;
        cairo_glyph_t* over = nullptr;
        int overCount = 0;
        if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), x, y, line.struck.data() + o.begin,
                                             static_cast<int>(o.length), &over, &overCount, nullptr, nullptr,
                                             nullptr) != CAIRO_STATUS_SUCCESS)
          continue;
        for (int g = 0; g < overCount; ++g) placed.push_back({over[g].index, x, y});
        joined[static_cast<size_t>(c)].num_glyphs += overCount;
        cairo_glyph_free(over);
      }
      x += pitch + (blank ? extra : 0);
      byte += static_cast<size_t>(clusters[c].num_bytes);
    }
    // The text goes with its glyphs, so that the PDF's text is the document's;
    // blanks leave no ink and are not drawn (BeginInk).
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(cairo_get_scaled_font(cr), placed.data(), static_cast<int>(placed.size()),
                                    &ink);
    if (ink.width > 0 && ink.height > 0) {
      BeginInk();
      cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), placed.data(),
                             static_cast<int>(placed.size()), joined.data(), clusterCount, flags);
    }
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
    const double rule = std::max(0.05 * glyphSize, 0.5);
    if (r.style.underline) cairo_rectangle(cr, start, y + 0.12 * glyphSize, x - start, rule);
    if (r.style.overstrike) cairo_rectangle(cr, start, y - 0.27 * glyphSize, x - start, rule);
    if ((r.style.underline || r.style.overstrike) && x > start) {
      BeginInk();
      cairo_fill(cr);
    }
    cairo_new_path(cr);
  }
}

}  // namespace dcafft::host
