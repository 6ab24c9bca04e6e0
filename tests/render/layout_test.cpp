// The converter's line layout: tab stops of each kind, indents, the limits
// that keep hostile stops from blowing up the output.
#include <gtest/gtest.h>

#include "render/layout.h"
#include "render/renderers.h"

using dcafft::host::DefaultCodePage;
using dcafft::host::LineColumns;
using dcafft::host::StringSink;
using dcafft::host::TextRenderer;

namespace {

// Plays calls on a text renderer: "Tn k c" a stop list entry of kind k at
// column n, '|' a tab, '/' a carrier return, letters as EBCDIC characters.
std::string Text(std::initializer_list<TabStopDef> stops, const char* line) {
  StringSink sink;
  TextRenderer text(DefaultCodePage(), sink);
  text.OnFormat(VW_FORMAT_TABS_BEGIN, 0, 0, 0);
  for (const TabStopDef& s : stops) text.OnTabStop(&s);
  text.OnFormat(VW_FORMAT_TABS_END, 0, 0, 0);
  for (const char* c = line; *c; ++c) {
    if (*c == '|') text.OnSpecial(VW_SPECIAL_TAB);
    else if (*c == '/') text.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
    else if (*c == '.') text.OnChar(0x4B);
    else if (*c == ' ') text.OnChar(0x40);
    else text.OnChar(static_cast<uint16_t>(0xC1 + (*c - 'A')));  // A to I
  }
  text.OnBreak(SO_BREAK_END_OF_DATA, 0);
  text.Finish();
  return sink.text;
}

TabStopDef Stop(int kind, int column, char align = 0) { return {kind, align, ' ', column * 144}; }

}  // namespace

TEST(Layout, TabStopKinds) {
  struct Case {
    const char* what;
    std::initializer_list<TabStopDef> stops;
    const char* line;
    const char* text;
  };
  const Case cases[] = {
      {"no stops: every 5 columns", {}, "A|B|C", "A    B    C\n"},
      {"left stop", {Stop(1, 8)}, "A|B", "A       B\n"},
      {"right stop ends the field there", {Stop(3, 8)}, "A|BCD", "A    BCD\n"},
      {"centre stop", {Stop(2, 8)}, "A|BCDE", "A     BCDE\n"},
      {"decimal stop aligns the point", {Stop(4, 8, '.')}, "A|BC.DE", "A     BC.DE\n"},
      {"decimal stop without a point", {Stop(4, 8, '.')}, "A|BC", "A     BC\n"},
      {"a field never backs over the text before it", {Stop(3, 3)}, "ABCD|EFGH", "ABCD EFGH\n"},
      {"a field ends at the line end", {Stop(3, 6), Stop(1, 20)}, "|AB/C", "    AB\nC\n"},
      {"a stop inside the column still leaves a gap", {{1, 0, ' ', 2 * 144 + 60}}, "AB|C", "AB C\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.stops, c.line), c.text) << c.what;
}

TEST(Layout, PaddingStopsAtColumn1000) {
  LineColumns columns;
  columns.BeginTabList();
  columns.AddTabStop(Stop(1, 30000));
  columns.EndTabList();
  EXPECT_EQ(columns.Tab(), LineColumns::kMaxColumn);
  EXPECT_EQ(columns.Tab(), 1);  // past the limit a tab is one blank
  EXPECT_EQ(columns.Indents(40000 * 144, 40000 * 144), 0);
}

// Two indent tabs at a line's start: its text at the second stop, where its
// continuation lines stand too.
TEST(Layout, IndentTabsInARowAtALinesStart) {
  LineColumns columns;
  EXPECT_EQ(columns.Indents(720, 720), 5);
  EXPECT_EQ(columns.Indents(1440, 1440), 5);
  columns.Advance();
  EXPECT_EQ(columns.Indents(2160, 2160), 0);  // after text: the next lines only
  columns.NewLine();
  EXPECT_EQ(columns.BeginOutput(), 15);

  StringSink sink;
  TextRenderer text(DefaultCodePage(), sink);
  text.OnFormat(VW_FORMAT_INDENTS, 720, 0, 720);
  text.OnFormat(VW_FORMAT_INDENTS, 1440, 0, 1440);
  for (uint16_t c : {0xA3, 0xA6, 0x96}) text.OnChar(c);  // two
  text.OnBreak(SO_BREAK_LINE_END, 0);
  for (uint16_t c : {0x83, 0x96, 0x95, 0xA3, 0xF2}) text.OnChar(c);  // cont2
  text.OnBreak(SO_BREAK_END_OF_DATA, 0);
  text.Finish();
  EXPECT_EQ(sink.text, "          two\n          cont2\n");
}

TEST(Layout, IndentsStartTheLinesAfterThem) {
  LineColumns columns;
  EXPECT_EQ(columns.Indents(720, 720), 5);  // at the start of a line: pad now
  columns.Advance();
  EXPECT_EQ(columns.Indents(1440, 720), 0);  // after text: from the next line on
  columns.NewLine();
  EXPECT_EQ(columns.BeginOutput(), 10);
  EXPECT_EQ(columns.BeginOutput(), 0);
}
