// The HTML page's sheets against the PDF's: the same number of sheets, the
// same lines on each, long lines folded at the same column.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "render/renderers.h"
#include "render/sheet_flow.h"
#include "render/sheets/sheets.h"

using namespace dcafft::host;

namespace {

// Lines of `columns` a's each, ended by `end` (0x0D or 0x15).
template <typename Renderer>
void Feed(Renderer& r, const std::vector<int>& lines, uint8_t end) {
  for (int columns : lines) {
    const std::vector<uint8_t> text(static_cast<size_t>(columns), 0x81);
    r.OnText(text.data(), static_cast<uint32_t>(text.size()));
    r.OnLineEnd(end);
    r.OnBreak(SO_BREAK_LINE_END, 0);
  }
  r.OnBreak(SO_BREAK_END_OF_DATA, 0);
}

// The columns of each line on each sheet of the HTML page.
std::vector<std::vector<int>> HtmlSheets(const std::string& html) {
  std::vector<std::vector<int>> sheets;
  const std::regex tag(R"(<div class="page">|<div class="l[^"]*"[^>]*>(a*)(<br>)?</div>)");
  for (std::sregex_iterator m(html.begin(), html.end(), tag), none; m != none; ++m) {
    if ((*m)[0].str() == "<div class=\"page\">") sheets.emplace_back();
    else sheets.back().push_back(static_cast<int>((*m)[1].length()));
  }
  return sheets;
}

int PdfSheets(const std::string& pdf) {
  const std::regex page(R"(/Type\s*/Page\b(?!s))");
  return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

}  // namespace

TEST(SheetFlow, HtmlSheetsBreakAndFoldWhereThePdfsDo) {
  PageSetup small;  // 5 x 4 inches, half an inch all round: 18 lines of 45 columns
  small.width = 360;
  small.height = 288;
  small.margin = 36;
  const struct Case {
    const char* what;
    PageSetup setup;
    std::vector<int> lines;  // columns of each line
    uint8_t end;
    std::vector<std::vector<int>> sheets;  // columns of each line on each sheet
  } cases[] = {
      {"a full sheet", {}, std::vector<int>(54, 10), 0x0D, {std::vector<int>(54, 10)}},
      {"sixty new lines", {}, std::vector<int>(60, 10), 0x15, {std::vector<int>(54, 10), std::vector<int>(6, 10)}},
      {"into the right margin, to the paper's edge", {}, {68, 75}, 0x0D, {{68, 75}}},
      {"folded twice", {}, {160}, 0x0D, {{75, 75, 10}}},
      {"a fold across the foot", {}, [] { auto v = std::vector<int>(53, 1); v.push_back(100); return v; }(), 0x15,
       {[] { auto v = std::vector<int>(53, 1); v.push_back(75); return v; }(), {25}}},
      {"small paper", small, {90, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 46}, 0x0D,
       {{45, 45, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {45, 1}}},
  };
  for (const Case& c : cases) {
    StringSink htmlSink, pdfSink;
    HtmlRenderer html(DefaultCodePage(), htmlSink, "t", c.setup);
    PdfRenderer pdf(DefaultCodePage(), pdfSink, "t", c.setup);
    Feed(html, c.lines, c.end);
    Feed(pdf, c.lines, c.end);
    ASSERT_TRUE(html.Finish());
    ASSERT_TRUE(pdf.Finish());
    EXPECT_EQ(HtmlSheets(htmlSink.text), c.sheets) << c.what;
    EXPECT_EQ(PdfSheets(pdfSink.text), static_cast<int>(c.sheets.size())) << c.what;
  }
}

TEST(SheetFlow, ALineHigherThanTheSheetStandsOnASheetOfItsOwn) {
  PageSetup setup;
  SheetFlow flow(setup);
  EXPECT_FALSE(flow.Full(700));  // the first line always fits
  EXPECT_EQ(flow.Put(700), 72);
  EXPECT_TRUE(flow.Full(12));
  flow.NewSheet();
  EXPECT_EQ(flow.Put(12), 72);
  EXPECT_FALSE(flow.Full(636));  // to the foot exactly
  EXPECT_TRUE(flow.Full(636.01));
}

TEST(SheetFlow, FoldKeepsStylesAndCharactersWhole) {
  Line line;
  line.text = "ab\xC3\xA9" "cd";  // "abécd": é is two bytes, one column
  line.runs = {TextRun{0, 2, 2, {}, false}, TextRun{2, 4, 3, RunStyle{.bold = true}, false}};
  line.columns = 5;
  line.empty = false;
  line.end = 0x15;
  const std::vector<Line> pieces = FoldLine(line, 3);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "ab\xC3\xA9");
  EXPECT_EQ(pieces[0].columns, 3);
  ASSERT_EQ(pieces[0].runs.size(), 2u);
  EXPECT_TRUE(pieces[0].runs[1].style.bold);
  EXPECT_EQ(pieces[0].runs[1].length, 2u);
  EXPECT_EQ(pieces[1].text, "cd");
  EXPECT_TRUE(pieces[1].runs[0].style.bold);
  EXPECT_EQ(pieces[0].end, 0);
  EXPECT_EQ(pieces[1].end, 0x15);
}

TEST(SheetFlow, FoldKeepsWhatIsStruckOverEachCell) {
  Line line;
  line.text = "abcde";
  line.runs = {TextRun{0, 5, 5, {}, false}};
  line.columns = 5;
  line.empty = false;
  line.struck = "_x";
  line.overprints = {Overprint{1, 0, 1}, Overprint{3, 1, 1}};  // b underscored, d struck over x
  const std::vector<Line> pieces = FoldLine(line, 3);
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_EQ(pieces[0].overprints.size(), 1u);
  EXPECT_EQ(pieces[0].overprints[0].at, 1u);
  EXPECT_EQ(pieces[0].struck, "_");
  ASSERT_EQ(pieces[1].overprints.size(), 1u);
  EXPECT_EQ(pieces[1].overprints[0].at, 0u);
  EXPECT_EQ(pieces[1].struck, "x");
}
