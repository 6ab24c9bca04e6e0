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
// characters, '/' a line end without SoLineEnd (as a module before it
// reports one), '=' 0x0D, '^' 0x06, '~' 0x15 and '%' 0x0C with it, '#' a
// page end (0x3A), 'J' and 'L' justify on and off.
std::vector<SeenPage> Lay(const std::string& document, int32_t spacing = 240, uint16_t font = 24,
                          PageDrawer* also = nullptr) {
  Recorder recorder;
  struct Both final : PageDrawer {
    void Draw(const Page& page) override {
      for (PageDrawer* d : drawers)
        if (d != nullptr) d->Draw(page);
    }
    bool Finish() override { return true; }
    PageDrawer* drawers[2];
  } both;
  both.drawers[0] = &recorder;
  both.drawers[1] = also;
  PageLayout layout(DefaultCodePage(), both);
  layout.OnSpacing(3, spacing, 0, 0);
  layout.OnFontSize(font);
  const auto end = [&](uint8_t byte) {
    layout.OnLineEnd(byte);
    layout.OnBreak(SO_BREAK_LINE_END, 0);
  };
  for (char c : document) {
    if (c == '/') layout.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
    else if (c == '=') end(VW_LINE_END_LINE);
    else if (c == '^') end(VW_LINE_END_PARAGRAPH);
    else if (c == '~') end(VW_LINE_END_NEW_LINE);
    else if (c == '%') end(VW_LINE_END_PAGE);
    else if (c == '#') {
      layout.OnLineEnd(VW_LINE_END_REQUIRED_PAGE);
      layout.OnSpecial(VW_SPECIAL_LINE_END);
    }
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
      {"lines inside a paragraph (0x0D)", "Ja b=c d=e=", "jj."},
      {"a heading ended by 0x06 above a justified paragraph", "Ja b c^d e=f g=h=", ".jj."},
      {"a paragraph end (0x06) inside justified text", "Ja b=c d^e f=g=", "j.j."},
      {"a new line (0x15) is not stretched", "Ja b~c d=e f~g=", ".j.."},
      {"a line before the formatter's page end", "Ja b=c d%e=", "j."},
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

TEST(PageLayout, AParagraphEndClosesTheMeasure) {
  // A heading wider than the paragraph below it does not widen its measure.
  const std::vector<SeenPage> pages = Lay("Jabcdefgh abc^a b=a b c=e=");
  const std::vector<SeenLine>& l = pages.at(0).lines;
  ASSERT_EQ(l.size(), 4u);
  EXPECT_FALSE(l[0].justified);
  EXPECT_EQ(l[1].measure, 5);
  EXPECT_TRUE(l[1].justified);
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

// The formatter's page end (0x0C) ends its line and the page in every
// format, as the required one does; the text output writes a form feed.
TEST(PageLayout, PagesEndAtTheFormattersPageEnd) {
  struct Case {
    const char* what;
    const char* document;
    const char* text;
  };
  const Case cases[] = {
      {"after the page's last line", "ab=cd%ef=", "ab\ncd\n\fef\n"},
      {"on a line of its own", "ab=%cd=", "ab\n\fcd\n"},
      {"mixed with required page ends", "a%b#c%", "a\n\fb\n\fc\n\f"},
      {"three pages of five lines", "a=b=c=d=e%a=b=c=d=e%a=b=c=d=e%",
       "a\nb\nc\nd\ne\n\fa\nb\nc\nd\ne\n\fa\nb\nc\nd\ne\n\f"},
  };
  for (const Case& c : cases) {
    StringSink sink;
    TextDrawer text(sink);
    const std::vector<SeenPage> pages = Lay(c.document, 240, 24, &text);
    text.Finish();
    EXPECT_EQ(sink.text, c.text) << c.what;
    for (size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_TRUE(pages[i].mark) << c.what;
  }
  const std::vector<SeenPage> pages = Lay("a=b=c=d=e%a=b=c=d=e%a=b=c=d=e%");
  ASSERT_EQ(pages.size(), 3u);
  for (const SeenPage& p : pages) EXPECT_EQ(p.lines.size(), 5u);
  EXPECT_EQ(pages[2].number, 3);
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
// and off, 'F' and 'f' a larger font and back, '<' a backspace and '^' one
// with a blank held before it.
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
      case '<': r.OnBackspace(0x16, 0); break;
      case '^': r.OnBackspace(0x16, 1); break;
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
      "abc<<<___ def/a<.bc^ d e<<<<<<<<fghi/<abc/",                  // struck over cells before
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

// An attribute's span starts at its first non-blank and ends at its last:
// the blanks the module held and reported after the format change take the
// attributes of the text on both sides.  Each run as [text|attributes] (b
// bold, u underlined) or (padding); '*' and '_' bold on and off, '+' and
// '-' underline on and off, '>' a tab, 'F' a larger font.
TEST(PageLayout, AttributeSpansStartAtTheirFirstNonBlank) {
  struct Case {
    const char* what;
    const char* document;
    const char* runs;
  };
  const Case cases[] = {
      {"bold on, then a held blank", "abc* def_ ghi", "[abc |][def|b][ ghi|]"},
      {"several blanks", "a*   b", "[a   |][b|b]"},
      {"at the line's start", "*  ab", "[  |][ab|b]"},
      {"after a tab", "a>+ b", "[a|](    )[ |][b|u]"},
      {"from one attribute to another", "*a_+ b", "[a|b][ |][b|u]"},
      {"an attribute added", "*a+ b", "[a |b][b|bu]"},
      {"a span of blanks only", "a* _b", "[a b|]"},
      {"a font size is no attribute", "aF b", "[a|][ b|]"},
      {"blanks after the first character stay", "*a b", "[a b|b]"},
  };
  for (const Case& c : cases) {
    struct Runs final : PageDrawer {
      void Draw(const Page& page) override {
        for (const Line& l : page.lines)
          for (const TextRun& r : l.runs) {
            if (r.padding) {
              seen += "(" + std::string(l.Text(r)) + ")";
              continue;
            }
            seen += "[" + std::string(l.Text(r)) + "|" + (r.style.bold ? "b" : "") +
                    (r.style.underline ? "u" : "") + "]";
          }
      }
      bool Finish() override { return true; }
      std::string seen;
    } drawer;
    PageLayout layout(DefaultCodePage(), drawer);
    for (const char* p = c.document; *p != '\0'; ++p) {
      switch (*p) {
        case '*': layout.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 1, 0); break;
        case '_': layout.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 0, 0); break;
        case '+': layout.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_4, 1, 0); break;
        case '-': layout.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_4, 0, 0); break;
        case '>': layout.OnSpecial(VW_SPECIAL_TAB); break;
        case 'F': layout.OnFontSize(32); break;
        case ' ': layout.OnChar(0x40); break;
        default: layout.OnChar(static_cast<uint16_t>(0x81 + (*p - 'a')));
      }
    }
    layout.OnBreak(SO_BREAK_END_OF_DATA, 0);
    ASSERT_TRUE(layout.Finish());
    EXPECT_EQ(drawer.seen, c.runs) << c.what;
  }
  // And so the HTML's bold span holds the word alone.
  StringSink sink;
  HtmlRenderer html(DefaultCodePage(), sink, "t");
  for (uint16_t code : {0x81, 0x40}) html.OnChar(code);
  html.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 1, 0);
  html.OnChar(0x40);
  html.OnChar(0x82);
  html.OnBreak(SO_BREAK_END_OF_DATA, 0);
  html.Finish();
  EXPECT_NE(sink.text.find(">a  <span class=\"b\">b</span></div>"), std::string::npos) << sink.text;
}

// A backspace strikes the next character over the cell before it.  The
// text output keeps one character a cell: the letter an accent composes
// with, the letter under an underscore, else the last one struck; HTML
// draws the others over the cell.  '<' a backspace (held blanks: the
// count of blanks and tabs just before it), '\t' a tab, '_' an underscore,
// '\'' an apostrophe, '"' a quotation mark, '|' a line end, letters a to i.
TEST(PageLayout, BackspacesStrikeOverTheCellBefore) {
  struct Case {
    const char* what;
    const char* document;
    const char* text;
    const char* html;  // the line's HTML
  };
  const Case cases[] = {
      {"an underlined word", "bad<<<___ c", "bad c",
       "<span class=\"o\" data-o=\"_\">b</span><span class=\"o\" data-o=\"_\">a</span>"
       "<span class=\"o\" data-o=\"_\">d</span> c"},
      {"an accented letter", "cafe<'", "caf\u00E9", "caf\u00E9"},
      {"the accent first", "cafe'<e", "cafe\u00E9", "cafe\u00E9"},
      {"a diaeresis", "bai<\"d", "ba\u00EFd", "ba\u00EFd"},
      {"no composed letter: the last character", "a<b", "b", "<span class=\"o\" data-o=\"a\">b</span>"},
      {"three struck in one cell", "a<b<c", "c", "<span class=\"o\" data-o=\"ab\">c</span>"},
      {"over a held blank", "a <b", "ab", "ab"},
      {"a blank moves on over the cell", "ab< c", "abc", "abc"},
      {"at the line's start it goes nowhere", "<ab", "ab", "ab"},
      {"more backspaces than cells", "a<<<_b", "ab", "<span class=\"o\" data-o=\"_\">a</span>b"},
      {"a held tab's padding is no cell", "ab\t<c", "ab   c", "ab   c"},
      {"after a tab, over a letter", "ab\tc<_d", "ab   cd", "ab   <span class=\"o\" data-o=\"_\">c</span>d"},
      // The text output lays a line out after the lines before it, in one
      // buffer: backspaces past a line's start must not reach into them.
      {"more backspaces than cells, on a later line", "ab|c<<<e", "ab\ne", "<span class=\"o\" data-o=\"c\">e</span>"},
  };
  for (const Case& c : cases) {
    StringSink textSink, htmlSink;
    TextRenderer text(DefaultCodePage(), textSink);
    HtmlRenderer html(DefaultCodePage(), htmlSink, "t");
    const auto play = [&](auto& r) {
      std::string held;  // blanks and tabs, as the module holds them
      const auto report = [&] {
        for (char h : held) h == ' ' ? r.OnChar(0x40) : r.OnSpecial(VW_SPECIAL_TAB);
        held.clear();
      };
      for (const char* p = c.document; *p != '\0'; ++p) {
        if (*p == '<') {
          r.OnBackspace(0x16, static_cast<uint16_t>(held.size()));
          report();  // held: reported after the backspace
          continue;
        }
        if (*p == ' ' || *p == '\t') {
          held += *p;
          continue;
        }
        if (*p == '|') {
          report();
          r.OnBreak(SO_BREAK_LINE_END, 0);
          continue;
        }
        report();
        r.OnChar(*p == '_' ? 0x6D : *p == '\'' ? 0x7D : *p == '"' ? 0x7F : 0x81 + (*p - 'a'));
      }
      report();
      r.OnBreak(SO_BREAK_END_OF_DATA, 0);
      r.Finish();
    };
    play(text);
    play(html);
    EXPECT_EQ(textSink.text, std::string(c.text) + "\n") << c.what;
    EXPECT_NE(htmlSink.text.find("<div class=\"l\">" + std::string(c.html) + "</div>"), std::string::npos)
        << c.what << "\n" << htmlSink.text.substr(htmlSink.text.find("<div class=\"page\">"));
  }
}

// The text output takes each line as it ends, unstyled; drawing a styled
// layout's pages with the same drawer gives the same bytes, whatever the
// attributes, fields, strikes, indents and page ends on the way.
TEST(PageLayout, TextTakenLineByLineIsTheStyledPagesText) {
  const auto play = [](PageLayout& r) {
    const auto text = [&](const char* ascii) {
      std::vector<uint8_t> bytes;
      for (const char* p = ascii; *p != '\0'; ++p)
        bytes.push_back(*p == ' '    ? 0x40
                        : *p == '.'  ? 0x4B
                        : *p == '\'' ? 0x7D
                                     : static_cast<uint8_t>(0x81 + (*p - 'a')));
      r.OnText(bytes.data(), static_cast<uint32_t>(bytes.size()));
    };
    const auto end = [&](uint8_t byte) {
      r.OnLineEnd(byte);
      r.OnBreak(SO_BREAK_LINE_END, 0);
    };
    const auto stops = [&](std::vector<TabStopDef> list) {
      r.OnFormat(VW_FORMAT_TABS_BEGIN, 0, 0, 0);
      for (const TabStopDef& s : list) r.OnTabStop(&s);
      r.OnFormat(VW_FORMAT_TABS_END, 0, 0, 0);
    };
    for (int round = 0; round < 30; ++round) {  // past any piece of a page
      text("abc ");
      r.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 1, 0);
      text("def");
      r.OnFontSize(30);
      text(" ghi");
      r.OnFormat(VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 0, 0);
      end(VW_LINE_END_LINE);
      stops({{VW_TAB_RIGHT, 0, VW_TAB_LEADER, 20 * 144}, {VW_TAB_CENTRE, 0, VW_TAB_LEADER, 30 * 144}});
      text("a");
      r.OnSpecial(VW_SPECIAL_TAB);
      text("bcd");
      r.OnSpecial(VW_SPECIAL_TAB);
      text("efghi");
      r.OnSpecial(VW_SPECIAL_TAB);
      text("ab.");
      end(VW_LINE_END_NEW_LINE);
      stops({});
      text("cafe");
      r.OnBackspace(0x16, 0);
      text("'");  // an accent struck over the e
      r.OnSpecial(VW_SPECIAL_TAB);
      r.OnBackspace(0x16, 1);
      r.OnSpecial(VW_SPECIAL_TAB);  // held: takes its cells first
      text("b");
      end(VW_LINE_END_PARAGRAPH);
      r.OnFormat(VW_FORMAT_INDENTS, 5 * 144, 0, 5 * 144);
      text("indented");
      r.OnFormat(VW_FORMAT_ALIGNMENT, VW_ALIGN_JUSTIFIED, 0, 0);
      end(VW_LINE_END_LINE);
      text("more");
      end(round % 3 == 0 ? VW_LINE_END_PAGE : VW_LINE_END_LINE);
      r.OnFormat(VW_FORMAT_INDENTS, 0, 0, 0);
      end(VW_LINE_END_LINE);  // an empty line
      if (round % 5 == 0) {
        r.OnLineEnd(VW_LINE_END_REQUIRED_PAGE);
        r.OnSpecial(VW_SPECIAL_LINE_END);
      }
    }
    text("last");
    r.OnBreak(SO_BREAK_END_OF_DATA, 0);
    r.Finish();
  };
  StringSink byLine, byPage;
  TextRenderer text(DefaultCodePage(), byLine);
  play(text);
  TextDrawer drawer(byPage);
  PageLayout styled(DefaultCodePage(), drawer);
  play(styled);
  EXPECT_EQ(byLine.text, byPage.text);
  EXPECT_NE(byLine.text.find('\f'), std::string::npos);
  EXPECT_NE(byLine.text.find("caf\u00E9"), std::string::npos);
}
