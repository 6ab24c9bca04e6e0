// The page layout every format draws from: which lines are justified and to
// what measure, line heights, pages and their pieces, the bounds that keep
// memory in proportion to a page; and the HTML drawn from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/page_layout.h"
#include "render/renderers.h"
#include "render/sheets/sheets.h"

using namespace dcafft::host;

namespace {

struct SeenLine {
  std::string text;
  bool justified;
  int measure;
  double height;
};
struct SeenPage {
  std::vector<SeenLine> lines;
  int number;
  bool first, continues, mark;
};

class Recorder final : public PageDrawer {
 public:
  void Draw(const Page& page) override {
    SeenPage seen{{}, page.number, page.first, page.continues, page.endsWithMark};
    for (const Line& l : page.lines) {
      std::string text;
      for (const TextRun& r : l.runs) text += l.Text(r);
      seen.lines.push_back({text, l.justified, l.measure, l.HeightPoints()});
    }
    pages.push_back(seen);
  }
  bool Finish() override { return true; }
  std::vector<SeenPage> pages;
};

// Plays a document on a layout: letters, blanks and digits as EBCDIC
// characters, '/' a carrier return, '#' a page end, 'J' and 'L' justify on
// and off.
std::vector<SeenPage> Lay(const std::string& document, int32_t spacing = 240, uint16_t font = 24) {
  Recorder recorder;
  PageLayout layout(DefaultCodePage(), recorder);
  layout.OnSpacing(3, spacing, 0, 0);
  layout.OnFontSize(font);
  for (char c : document) {
    if (c == '/') layout.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
    else if (c == '#') layout.OnSpecial(VW_SPECIAL_LINE_END);
    else if (c == 'J') layout.OnFormat(VW_FORMAT_ALIGNMENT, VW_ALIGN_JUSTIFIED, 0, 0);
    else if (c == 'L') layout.OnFormat(VW_FORMAT_ALIGNMENT, VW_ALIGN_LEFT, 0, 0);
    else if (c == ' ') layout.OnChar(0x40);
    else layout.OnChar(static_cast<uint16_t>(0x81 + (c - 'a')));  // a to i
  }
  layout.OnBreak(SO_BREAK_END_OF_DATA, 0);
  layout.Finish();
  return recorder.pages;
}

// Which lines of the first page are justified: 'j' or '.' per line.
std::string Justified(const std::string& document) {
  std::string marks;
  const std::vector<SeenPage> pages = Lay(document);
  for (const SeenLine& l : pages.at(0).lines) marks += l.justified ? 'j' : '.';
  return marks;
}

}  // namespace

TEST(PageLayout, JustifiesOnlyWhereTheDocumentDoes) {
  struct Case {
    const char* what;
    const char* document;
    const char* justified;
  };
  const Case cases[] = {
      {"a paragraph: its last line stays as set", "Ja b c/a b/a b c/", "jj."},
      {"the line before an empty line ends a paragraph", "Ja b/a b//a b/a/", "j..j."},
      {"a heading set before justification begins", "a b/Jc d/e f/g/", ".jj."},
      {"justification switched off before the carrier return", "Ja b/c dL/e f/", "j.."},
      {"a line before a page end", "Ja b/c d#e/", "j."},
      {"the line the page end closes", "Ja b c#", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(Justified(c.document), c.justified) << c.what;
}

TEST(PageLayout, MeasureIsTheWidestLineOfTheParagraph) {
  const std::vector<SeenPage> pages = Lay("Ja b/abcdef ghi/a b c/L/abcdefghihgfedcba/");
  const std::vector<SeenLine>& l = pages.at(0).lines;
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].measure, 10);
  EXPECT_EQ(l[1].measure, 10);
  EXPECT_EQ(l[2].measure, 10);  // not justified, but the same paragraph
  EXPECT_EQ(l[4].measure, 17);  // a paragraph of its own
}

TEST(PageLayout, LineHeightIsTheSpacingButNeverBelowTheFont) {
  struct Case {
    int32_t spacing;
    uint16_t font;
    double points;
  };
  const Case cases[] = {
      {240, 24, 12}, {360, 24, 18}, {120, 24, 12}, {120, 20, 10}, {240, 32, 16},
      {0, 24, 12},  // no spacing at all: the default
      {-5, 16, 12}, {100000, 24, 12},
      {240, 0, 12}, {240, 60000, 12},  // no such font: the default
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lay("ab/", c.spacing, c.font).at(0).lines.at(0).height, c.points)
        << c.spacing << " twips, font " << c.font;
}

TEST(PageLayout, PagesEndAtThePageEndMark) {
  const std::vector<SeenPage> pages = Lay("ab/cd#ef/#");
  ASSERT_EQ(pages.size(), 2u);  // nothing after the last page end: no page of its own
  EXPECT_EQ(pages[0].lines.size(), 2u);
  EXPECT_TRUE(pages[0].mark);
  EXPECT_EQ(pages[1].number, 2);
  EXPECT_EQ(pages[1].lines.size(), 1u);
  EXPECT_EQ(Lay("").size(), 1u);  // an empty document is one empty page
  EXPECT_EQ(Lay("##").size(), 2u);
}

TEST(PageLayout, ALongPageIsHandedOverInPieces) {
  std::string document;
  const size_t lines = 2 * PageLayout::kMaxPageLines + 10;
  for (size_t i = 0; i < lines; ++i) document += "Ja b/";
  const std::vector<SeenPage> pages = Lay(document);
  ASSERT_GE(pages.size(), 3u);
  size_t seen = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_LE(pages[i].lines.size(), PageLayout::kMaxPageLines);
    EXPECT_EQ(pages[i].number, 1);
    EXPECT_EQ(pages[i].first, i == 0);
    EXPECT_EQ(pages[i].continues, i + 1 < pages.size());
    for (const SeenLine& l : pages[i].lines) {
      ++seen;
      EXPECT_EQ(l.justified, seen < lines) << "line " << seen;  // across the pieces too
    }
  }
  EXPECT_EQ(seen, lines);
}

TEST(PageLayout, ALineWithoutEndIsCutAfterAMebibyte) {
  const std::vector<SeenPage> pages = Lay(std::string(3 * PageLayout::kMaxLineBytes, 'a'));
  size_t total = 0;
  for (const SeenLine& l : pages.at(0).lines) {  // pages outlives the loop
    EXPECT_LE(l.text.size(), PageLayout::kMaxLineBytes + 1);
    total += l.text.size();
  }
  EXPECT_EQ(total, 3 * PageLayout::kMaxLineBytes);
}

// Plays a document on a renderer, its characters one OnChar each (runs 0)
// or as OnText runs of at most `runs` bytes.  As Lay, and: '$' the
// two-byte character 0x4A, '.' 0x4B, '>' a tab, 'T' a list of a left, a
// centre, a right and a decimal stop, 'N' indents, '*' and '_' bold on
// and off, 'F' and 'f' a larger font and back.
template <typename R>
void Play(R& r, const std::string& document, size_t runs) {
  std::vector<uint8_t> text;
  const auto flush = [&] {
    for (size_t at = 0; at < text.size(); at += runs == 0 ? 1 : runs) {
      if (runs == 0) r.OnChar(text[at]);
      else r.OnText(text.data() + at, static_cast<uint32_t>(std::min(runs, text.size() - at)));
    }
    text.clear();
  };
  for (char c : document) {
    const int byte = c == ' ' ? 0x40 : c == '$' ? 0x4A : c == '.' ? 0x4B : c >= 'a' && c <= 'i' ? 0x81 + (c - 'a') : -1;
    if (byte >= 0) {
      text.push_back(static_cast<uint8_t>(byte));
      continue;
    }
    flush();
    switch (c) {
      case '/': r.OnBreak(SO_BREAK_CARRIER_RETURN, 0); break;
      case '#': r.OnSpecial(VW_SPECIAL_LINE_END); break;
      case '>': r.OnSpecial(VW_SPECIAL_TAB); break;
      case 'J': r.OnFormat(VW_FORMAT_ALIGNMENT, VW_ALIGN_JUSTIFIED, 0, 0); break;
      case 'L': r.OnFormat(VW_FORMAT_ALIGNMENT, VW_ALIGN_LEFT, 0, 0); break;
      case 'N': r.OnFormat(VW_FORMAT_INDENTS, 4 * 144, 0, 2 * 144); break;
      case '*': r.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 1, 0); break;
      case '_': r.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 0, 0); break;
      case 'F': r.OnFontSize(32); break;
      case 'f': r.OnFontSize(24); break;
      case 'T': {
        r.OnFormat(VW_FORMAT_TABS_BEGIN, 0, 0, 0);
        const TabStopDef stops[] = {{VW_TAB_LEFT, 0, VW_TAB_LEADER, 10 * 144},
                                    {VW_TAB_CENTRE, 0, VW_TAB_LEADER, 25 * 144},
                                    {VW_TAB_RIGHT, 0, VW_TAB_LEADER, 40 * 144},
                                    {VW_TAB_ALIGNED, '.', VW_TAB_LEADER, 55 * 144}};
        for (const TabStopDef& d : stops) r.OnTabStop(&d);
        r.OnFormat(VW_FORMAT_TABS_END, 0, 0, 0);
        break;
      }
      default: break;
    }
  }
  flush();
  r.OnBreak(SO_BREAK_END_OF_DATA, 0);
  r.Finish();
}

TEST(PageLayout, RunsLayOutAsTheirCharacters) {
  const std::string long_line(PageLayout::kMaxLineBytes + 70, 'a');  // cut where its bound falls
  const char* const documents[] = {
      "abc def/ghi$$$ a.b/#Ja b c/abcdefghiabc def/a b/",        // stretched to the widest line
      "Tab>cd>efg hi>abc>de.f$/>a>b>c>d>e/>>>>>/",               // fields open and closed in a run
      "N*abc_def F gh f i/Na $ b/*a*b_c_F$f/",                       // styles start runs mid-text
      "abcdefghiabcdefghiabcdefghiabcdefghiabcdefghiabcdefghiabcdefghiabcdefghi/"
      "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$/",  // past a stretch
      long_line.c_str(),
  };
  for (const char* document : documents) {
    StringSink textByChars, htmlByChars;
    TextRenderer text(DefaultCodePage(), textByChars);
    HtmlRenderer html(DefaultCodePage(), htmlByChars, "t");
    Play(text, document, 0);
    Play(html, document, 0);
    for (size_t runs : {1, 2, 3, 7, 16, 17, 64, 1 << 30}) {
      StringSink textByRuns, htmlByRuns;
      TextRenderer text2(DefaultCodePage(), textByRuns);
      HtmlRenderer html2(DefaultCodePage(), htmlByRuns, "t");
      Play(text2, document, runs);
      Play(html2, document, runs);
      const std::string what = std::string(document).substr(0, 40) + ", runs of " + std::to_string(runs);
      EXPECT_EQ(textByRuns.text, textByChars.text) << what;
      EXPECT_EQ(htmlByRuns.text, htmlByChars.text) << what;
    }
  }
}

TEST(HtmlDrawer, EscapesTheTitleAndEveryCharacter) {
  StringSink sink;
  HtmlRenderer html(DefaultCodePage(), sink, "<b>\"x\"&'.fft");
  for (uint16_t c : {0x4C, 0x6E, 0x50, 0x7F, 0x7D}) html.OnChar(c);  // < > & " ' in code page 037
  html.OnBreak(SO_BREAK_END_OF_DATA, 0);
  html.Finish();
  EXPECT_NE(sink.text.find("<title>&lt;b&gt;&quot;x&quot;&amp;&#39;.fft</title>"), std::string::npos);
  EXPECT_NE(sink.text.find(">&lt;&gt;&amp;&quot;&#39;</div>"), std::string::npos);
  EXPECT_EQ(sink.text.find("<b>"), std::string::npos);
}

TEST(HtmlDrawer, FontSizeLineHeightAndStretch) {
  StringSink sink;
  HtmlRenderer html(DefaultCodePage(), sink, "t");
  html.OnFontSize(20);
  html.OnSpacing(3, 120, 0, 0);
  html.OnFormat(VW_FORMAT_ALIGNMENT, VW_ALIGN_JUSTIFIED, 0, 0);
  for (uint16_t c : {0x81, 0x40, 0x82, 0x40, 0x83}) html.OnChar(c);  // "a b c"
  html.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
  for (uint16_t c : {0x81, 0x40, 0x82, 0x82, 0x82, 0x82, 0x82}) html.OnChar(c);  // "a bbbbb"
  html.OnBreak(SO_BREAK_END_OF_DATA, 0);
  html.Finish();
  // 20 half-points is 10 pt; 120 twips is 6 pt, below the font: 10 pt.  The
  // first line is stretched by 2 columns over its 2 blanks.
  EXPECT_NE(sink.text.find("<div class=\"l j\" style=\"font-size:10pt;line-height:10pt;"
                           "word-spacing:1.0000ch\" data-measure=\"7\">a b c</div>"),
            std::string::npos)
      << sink.text;
  EXPECT_NE(sink.text.find("<div class=\"l\" style=\"font-size:10pt;line-height:10pt\">a bbbbb</div>"),
            std::string::npos);
}

TEST(PdfDrawer, ControlCharactersDoNotSpoilThePdf) {
  // The module passes none, but a renderer takes what it is given: code page
  // 037 maps 0x00 to 0x3F to control characters, which cairo refuses.
  StringSink sink;
  PdfRenderer pdf(DefaultCodePage(), sink, "t");
  for (uint16_t c : {0x00, 0x05, 0x25, 0xC1, 0x07}) pdf.OnChar(c);
  pdf.OnBreak(SO_BREAK_END_OF_DATA, 0);
  EXPECT_TRUE(pdf.Finish());
  EXPECT_EQ(sink.text.rfind("%PDF-", 0), 0u);
  EXPECT_NE(sink.text.find("%%EOF"), std::string::npos);
}

// Each line knows the line-end byte that ended it, and a page end on an
// empty line leaves nothing behind for the next.
TEST(PageLayoutLineEnds, EachLineKeepsTheByteThatEndedIt) {
  struct Ends final : PageDrawer {
    void Draw(const Page& page) override {
      for (const Line& l : page.lines) ends.push_back(l.end);
    }
    bool Finish() override { return true; }
    std::vector<int> ends;
  } drawer;
  PageLayout layout(DefaultCodePage(), drawer);
  const uint8_t a = 0x81;
  const auto line = [&](uint8_t end) {
    layout.OnText(&a, 1);
    layout.OnLineEnd(end);
    layout.OnBreak(SO_BREAK_LINE_END, 0);
  };
  line(0x0D);
  line(0x06);
  line(0x15);
  line(0x0C);
  layout.OnText(&a, 1);
  layout.OnLineEnd(0x3A);
  layout.OnSpecial(VW_SPECIAL_LINE_END);
  layout.OnLineEnd(0x3A);  // a required page end on an empty line
  layout.OnSpecial(VW_SPECIAL_LINE_END);
  layout.OnText(&a, 1);
  layout.OnBreak(SO_BREAK_END_OF_DATA, 0);
  ASSERT_TRUE(layout.Finish());
  EXPECT_EQ(drawer.ends, (std::vector<int>{0x0D, 0x06, 0x15, 0x0C, 0x3A, 0}));
}
