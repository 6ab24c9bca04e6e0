// The document as paragraphs, read through the module: soft line ends
// joined, syllable hyphens dropped where a line was broken, blank lines as
// empty paragraphs, page ends as breaks; runs and their styles, tab stops,
// indents, spacing and justification as the paragraph begins; overprinting
// as the text output shows it; the code page; the bounds a hostile
// document meets.  And the reflowed text made of them, wrapped or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/read_through.h"
#include "render/paragraphs.h"
#include "render/renderers.h"
#include "tests/host/module_in_memory.h"

using namespace dcafft::host;

namespace {

using dcafft::testing::MemoryFile;
using dcafft::testing::TheModule;

// Feeds the bytes to the module as a file held in memory and lets it call the routines. The
// paragraph builder and both renderers go through here, so every comparison in these tests starts
// from the same reading.
template <typename R>
void ReadInto(const std::vector<uint8_t>& data, R& routines) {
  // The file must stay alive for the whole read. It returns nothing because a fatal assertion
  // needs a void function. When the read fails, the assertion leaves this helper alone: Finish is
  // not called and the caller's test goes on.
  MemoryFile file(data);
  ASSERT_TRUE(ReadThrough(TheModule(), &file.base, routines));
  routines.Finish();
}

// A document in the samples' markup: text in code page 037, controls in
// braces.
//   {cr} 0x0D  {rcr} 0x06  {nl} 0x15  {pe} 0x0C  {page} 0x3A
//   {tab} {itab} {shy} {rsp} {bs} (0x16)
//   {b} {/b} {u} {/u} {s} {/s} {sup} {/sup} {sub} {/sub} {justify} {left}
//   {tabs L10 C20 R30 D40 K50 P60} stops at columns, {spacing N} half
//   lines, {height N} twips, {font ID SIZE}, {hex 2B D1 ...}
std::vector<uint8_t> Doc(const std::string& markup) {
  // The code page turned round, from character to byte, built once on the first call. The loop
  // starts at 0x41, so the blank, 0x40, is put in by hand.
  static const std::map<char32_t, uint8_t> kBytes = [] {
    std::map<char32_t, uint8_t> m;
    // emplace keeps the entry already there, so where two bytes stand for the same character the
    // lower byte wins.
    for (int b = 0x41; b < 0x100; ++b) m.emplace(CodePointOf(DefaultCodePage()[b]), static_cast<uint8_t>(b));
    m[U' '] = 0x40;
    return m;
  }();
  // Four script names share two bytes: {sup} and {/sub} are both 0x09, {sub} and {/sub}'s
  // counterpart {/sup} both 0x38. What a byte does therefore depends on what came before it, and a
  // {/sup} with no {sup} before it is a {sub}. In the 0x2B controls the third byte is a length
  // that counts itself and what follows, as in 2B D4 04 0A 00 01.
  static const std::map<std::string, std::vector<uint8_t>> kSimple = {
      {"cr", {0x0D}}, {"rcr", {0x06}}, {"nl", {0x15}}, {"pe", {0x0C}}, {"page", {0x3A}},
      {"tab", {0x05}}, {"itab", {0x39}}, {"shy", {0xCA}}, {"rsp", {0x41}}, {"bs", {0x16}},
      {"b", {0x2B, 0xD1, 0x02, 0x8A}}, {"/b", {0x2B, 0xD1, 0x02, 0x8E}},
      {"u", {0x2B, 0xD4, 0x04, 0x0A, 0x00, 0x01}}, {"/u", {0x2B, 0xD4, 0x02, 0x0E}},
      {"s", {0x2B, 0xD4, 0x02, 0x72}}, {"/s", {0x2B, 0xD4, 0x02, 0x76}},
      {"sup", {0x09}}, {"/sup", {0x38}}, {"sub", {0x38}}, {"/sub", {0x09}},
      {"justify", {0x2B, 0xD2, 0x04, 0x0D, 0x01, 0x64}}, {"left", {0x2B, 0xD2, 0x04, 0x0D, 0x00, 0x64}},
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i < markup.size();) {
    if (markup[i] == '{') {
      const size_t close = markup.find('}', i);
      std::istringstream words(markup.substr(i + 1, close - i - 1));
      std::string name;
      words >> name;
      i = close + 1;
      if (auto simple = kSimple.find(name); simple != kSimple.end()) {
        out.insert(out.end(), simple->second.begin(), simple->second.end());
      } else if (name == "tabs") {
        std::vector<uint8_t> entries;
        const std::map<char, uint8_t> types = {{'L', 0}, {'C', 4}, {'R', 3}, {'D', 1}, {'K', 2}, {'P', 5}};
        for (std::string w; words >> w;) {
          // The column goes into the data counted from one: L10 is stored as 11 and comes back as
          // 10 columns, 1440 twips. C32767 becomes 0x8000, which a signed 16-bit reading takes as
          // negative; the hostile stops test relies on that.
          const int v = std::stoi(w.substr(1)) + 1;
          entries.insert(entries.end(), {types.at(w[0]), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        // The 3 is the length byte itself and the two bytes after it; each stop adds three more.
        // {tabs} with no stops gives length 3 and an empty list, which clears the stops in force.
        out.insert(out.end(), {0x2B, 0xD2, static_cast<uint8_t>(entries.size() + 3), 0x01, 0x00});
        out.insert(out.end(), entries.begin(), entries.end());
      } else if (name == "spacing") {
        int n;
        words >> n;
        // The length 3 covers itself, 0x09 and the count of half lines, so {spacing 4} asks for
        // two full lines.
        out.insert(out.end(), {0x2B, 0xD2, 0x03, 0x09, static_cast<uint8_t>(n)});
      } else if (name == "height") {
        int n;
        words >> n;
        out.insert(out.end(), {0x2B, 0xD2, 0x04, 0x15, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
      } else if (name == "font") {
        int id, size;
        words >> id >> size;
        // The size reaches the paragraph divided by six, in half points: {font 1 120} is tested as
        // fontSize 20, {font 1 240} as 40.
        out.insert(out.end(), {0x2B, 0xD1, 0x07, 0x05, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0x00});
      } else if (name == "hex") {
        // The hex base stays set on the stream, so each number up to the closing brace is read as
        // hexadecimal. This is the way to put in a byte that has no name and no ASCII character,
        // such as 0x43 in the wrapping test.
        for (unsigned b; words >> std::hex >> b;) out.push_back(static_cast<uint8_t>(b));
      } else {
        // The failure is recorded and the unknown control left out; the rest of the markup is
        // still converted.
        ADD_FAILURE() << "unknown control {" << name << "}";
      }
      continue;
    }
    // The lookup takes one char at a time as a code point, so a character of several UTF-8 bytes
    // would be looked up in pieces. at() throws where the page has no such character.
    out.push_back(kBytes.at(static_cast<unsigned char>(markup[i])));  // ASCII only
    ++i;
  }
  return out;
}

// Keeps a copy of each paragraph in the order they come, so the tests can look at them after the
// builder is gone.
struct Collected final : ParagraphSink {
  void Take(const Paragraph& p) override { paragraphs.push_back(p); }
  bool Finish() override {
    finished = true;
    return true;
  }
  std::vector<Paragraph> paragraphs;
  bool finished = false;
};

// The way most tests take from bytes to paragraphs. Besides returning them it checks that the
// builder's Finish reached the sink, so a builder that drops the end of the document fails in each
// test that uses this.
std::vector<Paragraph> Paragraphs(const std::vector<uint8_t>& bytes, const CodePage& page = DefaultCodePage()) {
  Collected sink;
  ParagraphBuilder builder(page, sink);
  ReadInto(bytes, builder);
  EXPECT_TRUE(sink.finished);
  return sink.paragraphs;
}

// A paragraph as "TEXT ^EE": its text (a tab as \t), the byte that ended
// it, and '#' in front where a page break comes before it.
std::string Outline(const Paragraph& p) {
  char end[8];
  std::snprintf(end, sizeof end, " ^%02X", p.end);
  return (p.pageBreakBefore ? "#" : "") + p.PlainText() + end;
}

std::vector<std::string> Outlines(const std::string& markup) {
  std::vector<std::string> out;
  for (const Paragraph& p : Paragraphs(Doc(markup))) out.push_back(Outline(p));
  return out;
}

// The runs as "{attributes}text": b bold, u underline, s overstrike, ^
// superscript, _ subscript, and the size where it is not 12 pt; a tab as
// {tab}.
std::string Runs(const Paragraph& p) {
  std::string out;
  for (const ParagraphRun& r : p.runs) {
    std::string a;
    if (r.style.bold) a += 'b';
    if (r.style.underline) a += 'u';
    if (r.style.overstrike) a += 's';
    if (r.style.script > 0) a += '^';
    if (r.style.script < 0) a += '_';
    // Sizes are in half points: 24 is the 12 pt that goes unmentioned, and 20 means 10 pt.
    if (r.style.fontSize != 24) a += std::to_string(r.style.fontSize);
    // A tab is a run of its own and its text is not written. Attributes on it would show as "{tab
    // b}", so a plain "{tab}" proves that it has none.
    out += r.tab ? "{tab" + (a.empty() ? "" : " " + a) + "}" : "{" + a + "}" + r.text;
  }
  return out;
}

}  // namespace

TEST(Paragraphs, LinesJoinIntoParagraphs) {
  struct Case {
    const char* what;
    const char* document;
    // One Outline string for each paragraph, in order; an empty list means the document gives no
    // paragraph at all.
    std::vector<std::string> paragraphs;
  };
  // Many cases turn on what follows a carrier return. In "exam{shy}{cr}ple" text follows, so the
  // line end was soft and the hyphen goes. In "exam{shy}{cr}{cr}ple" a second return follows, so
  // the first one ended the paragraph and the hyphen stays. The builder can settle neither the
  // hyphen nor the joining blank until it sees the next line. For the same reason "a{cr}" at the
  // end of the data ends with 00 and not 0D.
  const Case cases[] = {
      {"carrier returns join lines with one blank", "one{cr}two{cr}three{rcr}", {"one two three ^06"}},
      {"blanks that end a soft line become one", "one   {cr}two{rcr}", {"one two ^06"}},
      {"blanks that begin a joined line become that one", "one{cr}   two{rcr}", {"one two ^06"}},
      {"blanks that begin a paragraph stay", "  one{rcr}", {"  one ^06"}},
      {"blanks inside a line stay", "one  two{rcr}", {"one  two ^06"}},
      {"a syllable hyphen that ends a soft line is dropped", "exam{shy}{cr}ple{rcr}", {"example ^06"}},
      {"a syllable hyphen before blanks that end a soft line", "exam{shy}  {cr}ple{rcr}", {"example ^06"}},
      {"a syllable hyphen at a paragraph end stays", "exam{shy}{rcr}ple{rcr}", {"exam- ^06", "ple ^06"}},
      {"a syllable hyphen at a new line stays", "exam{shy}{nl}ple", {"exam- ^15", "ple ^00"}},
      {"a syllable hyphen before a blank line stays", "exam{shy}{cr}{cr}ple", {"exam- ^0D", " ^0D", "ple ^00"}},
      {"a syllable hyphen before a page end stays", "exam{shy}{pe}ple", {"exam- ^0C", "#ple ^00"}},
      {"a syllable hyphen at the end of the data stays", "exam{shy}", {"exam- ^00"}},
      {"a syllable hyphen inside a line stays", "ab{shy}cd{rcr}", {"ab-cd ^06"}},
      {"a required hyphen that ends a soft line joins its word", "well-{cr}known{rcr}", {"well-known ^06"}},
      {"a dash after a blank keeps the blank", "one -{cr}two{rcr}", {"one - two ^06"}},
      {"a hyphen before blanks keeps the blank", "well- {cr}known", {"well- known ^00"}},
      {"0x06 and 0x15 end paragraphs", "a{rcr}b{nl}c", {"a ^06", "b ^15", "c ^00"}},
      {"a blank line is an empty paragraph", "a{cr}b{cr}{cr}c{cr}", {"a b ^0D", " ^0D", "c ^00"}},
      {"a line of blanks is a blank line", "a{cr}   {cr}b", {"a ^0D", " ^0D", "b ^00"}},
      {"blank lines after a paragraph end", "a{rcr}{rcr}{cr}b", {"a ^06", " ^06", " ^0D", "b ^00"}},
      {"0x0C ends the paragraph and breaks the page before the next", "a{cr}b{pe}c{rcr}", {"a b ^0C", "#c ^06"}},
      {"0x3A likewise", "a{page}b", {"a ^3A", "#b ^00"}},
      {"a page end on an empty line ends the paragraph before", "a{rcr}{pe}b", {"a ^0C", "#b ^00"}},
      {"a page end on an empty line after a soft line end", "a{cr}{pe}b", {"a ^0C", "#b ^00"}},
      {"a page end after a blank line ends the empty paragraph", "a{rcr}{cr}{pe}b", {"a ^06", " ^0C", "#b ^00"}},
      {"an empty page stays a page", "a{pe}{page}b", {"a ^0C", "# ^3A", "#b ^00"}},
      {"a page end first makes an empty first page", "{pe}a", {" ^0C", "#a ^00"}},
      {"a page end last breaks before nothing", "a{pe}", {"a ^0C"}},
      {"a carrier return last", "a{cr}", {"a ^00"}},
      {"an empty document", "", {}},
      {"tabs are cells of the paragraph", "{tab}a b{cr}c{rcr}", {"\ta b c ^06"}},
      // Tabs make columns: a line with one is not joined to the line before,
      // and one with a field after its last tab (a row) not to the next.
      {"a line with a tab is not joined to the line before", "a{cr}{tab}b", {"a ^0D", "\tb ^00"}},
      {"lines begun by tabs, an address block", "{tab}Harrow{cr}{tab}1200 Commerce St{cr}{tab}Dayton",
       {"\tHarrow ^0D", "\t1200 Commerce St ^0D", "\tDayton ^00"}},
      {"a row is not joined to the next line", "a{tab}b{cr}c{rcr}", {"a\tb ^0D", "c ^06"}},
      {"a numbered item's running text goes on", "1.{tab}An item that{cr}runs on.{rcr}2.{tab}One.{rcr}",
       {"1.\tAn item that runs on. ^06", "2.\tOne. ^06"}},
      {"blanks after a tab before its field", "a{tab}  1.20{cr}b", {"a\t  1.20 ^0D", "b ^00"}},
      {"a tab that ends a row", "a{tab}{cr}b", {"a\t ^0D", "b ^00"}},
      {"a table's rows after a heading", "Costs{cr}Rent{tab}1.20{cr}{tab}Heat{tab}0.35{cr}Total{rcr}",
       {"Costs ^0D", "Rent\t1.20 ^0D", "\tHeat\t0.35 ^0D", "Total ^06"}},
      {"a row after a broken word keeps its hyphen", "exam{shy}{cr}ple{tab}2{rcr}", {"exam- ^0D", "ple\t2 ^06"}},
      {"a row's blanks before its tab stay", "a{cr}b  {tab}c{rcr}", {"a ^0D", "b  \tc ^06"}},
      {"the required space", "a{rsp}b", {"a\u00A0b ^00"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Outlines(c.document), c.paragraphs) << c.what;
}

TEST(Paragraphs, RunsKeepTheirStyles) {
  struct Case {
    const char* what;
    const char* document;
    const char* runs;
  };
  // The joining blank is not in the data, so its style has to be worked out. In "{u}one{cr}two{/u}
  // three{cr}four" both sides of the first join are underlined and so is the blank, while the
  // second join is plain on both sides. In the last case the style goes off and on again around
  // the line end, yet one bold run must remain, with no empty or plain piece between.
  const Case cases[] = {
      {"attributes on and off", "{b}bold{/b} plain {u}under line{/u}{rcr}", "{b}bold{} plain {u}under line"},
      {"overstrike and scripts", "{s}gone{/s} x{sup}2{/sup} H{sub}2{/sub}O", "{s}gone{} x{^}2{} H{_}2{}O"},
      {"the blank a join puts takes what both sides have", "{u}one{cr}two{/u} three{cr}four",
       "{u}one two{} three four"},
      {"a blank beside an underline is not underlined", "one {u}two{/u} three", "{}one {u}two{} three"},
      {"a joined underline", "{b}bold {u}both{cr}lines{/u}{/b}", "{b}bold {bu}both lines"},
      {"a tab takes no attributes", "{b}a{tab}b{/b}", "{b}a{tab}{b}b"},
      // The blank held before a font control is reported after it, as the
      // page layout sets it.
      {"font sizes by run", "{font 1 120}small {font 1 240}large", "{20}small{40} large"},
      {"a dropped syllable hyphen of its own style", "{b}exam{shy}{/b}{cr}{b}ple{/b}", "{b}example"},
  };
  for (const Case& c : cases) {
    const std::vector<Paragraph> ps = Paragraphs(Doc(c.document));
    // Each document here is one paragraph; the assertion guards ps[0] on the next line and ends
    // the test if the count is wrong.
    ASSERT_EQ(ps.size(), 1u) << c.what;
    EXPECT_EQ(Runs(ps[0]), c.runs) << c.what;
  }
}

TEST(Paragraphs, FontSizeIsTheLargestOnTheParagraph) {
  // The middle paragraph goes 20, 40, 20 and must report 40. The last must be back at 20, which
  // shows that the largest size is counted afresh for each paragraph.
  const std::vector<Paragraph> ps = Paragraphs(Doc("{font 1 120}small{rcr}a {font 1 240}b{font 1 120} c{rcr}d"));
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].fontSize, 20);
  EXPECT_EQ(ps[1].fontSize, 40);
  EXPECT_EQ(ps[2].fontSize, 20);
}

TEST(Paragraphs, TabStopsOfEveryKindByPosition) {
  // The stops are given out of order and L10 twice; they must come back sorted by position, with
  // the double one gone.
  const std::vector<Paragraph> ps = Paragraphs(Doc("{tabs P60 L10 C20 R30 D40 K50 L10}a{tab}b"));
  ASSERT_EQ(ps.size(), 1u);
  // Positions are columns times 144 twips, so column 60 is 8640. The D, K and P stops share one
  // kind and differ in the character they align on: a point, a comma and a colon.
  const std::vector<ParagraphTabStop> expected = {
      {VW_TAB_LEFT, 0, 1440},      {VW_TAB_CENTRE, 0, 2880},     {VW_TAB_RIGHT, 0, 4320},
      {VW_TAB_ALIGNED, '.', 5760}, {VW_TAB_ALIGNED, ',', 7200}, {VW_TAB_ALIGNED, ':', 8640},
  };
  EXPECT_EQ(ps[0].tabs, expected);
}

// A list met inside a paragraph sets the stops of the next one: a word
// processor has one list a paragraph.
TEST(Paragraphs, TabStopsInForceWhereTheParagraphBegins) {
  // The R20 list comes after the soft line end of "a", while that paragraph is still open. The
  // paragraph therefore keeps L10 and "d" is the first to have R20. The empty list before "e" then
  // clears the stops for it and for the blank line.
  const std::vector<Paragraph> ps =
      Paragraphs(Doc("{tabs L10}a{cr}{tabs R20}b c{rcr}d{rcr}{tabs}e{rcr}{rcr}"));
  ASSERT_EQ(ps.size(), 4u);
  EXPECT_EQ(ps[0].tabs, (std::vector<ParagraphTabStop>{{VW_TAB_LEFT, 0, 1440}}));
  EXPECT_EQ(ps[1].tabs, (std::vector<ParagraphTabStop>{{VW_TAB_RIGHT, 0, 2880}}));
  EXPECT_TRUE(ps[2].tabs.empty());
  EXPECT_TRUE(ps[3].tabs.empty()) << "a blank line takes the stops in force too";
}

// Regression guard: hostile positions reached word processors as stops
// hundreds of metres out or to the left of the margin.
TEST(Paragraphs, HostileTabStopsStayOnThePage) {
  // 32000 and 30000 columns would be 4608000 and 4320000 twips. Both are pulled in to 144000, 1000
  // columns, where they fall on the same place and one stop remains, the right one.
  const std::vector<Paragraph> ps = Paragraphs(Doc("{tabs C32767 L0 R32000 L30000}a"));
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].tabs, (std::vector<ParagraphTabStop>{{VW_TAB_RIGHT, 0, 144000}}))
      << "the negative and the margin dropped, the far ones at the bound, one stop there";
}

TEST(Paragraphs, Indents) {
  struct Case {
    const char* what;
    const char* document;
    // Both values are in twips from the margin, not relative to each other: {0, 720} is a first
    // line at the margin with the others hanging at 720.
    std::vector<std::pair<int32_t, int32_t>> firstAndLeft;  // per paragraph
  };
  // The first value is fixed where the paragraph begins, while the left one can still change on
  // later lines. In "{itab}a{cr}{itab}b" the first line starts at 720, the second line's tab moves
  // on to 1440, and the result is {720, 1440}.
  const Case cases[] = {
      {"none", "a{cr}b{rcr}", {{0, 0}}},
      {"an indent tab indents every line", "{itab}a{cr}b{rcr}", {{720, 720}}},
      {"two indent tabs", "{itab}{itab}a{cr}b{rcr}", {{1440, 1440}}},
      {"an indent tab after text hangs the lines after the first", "a {itab}b{cr}c{rcr}", {{0, 720}}},
      {"a one-line paragraph with a hanging indent", "a {itab}b{rcr}", {{0, 720}}},
      {"an indent tab on the second line sets the paragraph's", "{itab}a{cr}{itab}b{cr}c{rcr}", {{720, 1440}}},
      {"0x06 ends the indent", "{itab}a{rcr}b", {{720, 720}, {0, 0}}},
      {"0x15 keeps it", "{itab}a{nl}b", {{720, 720}, {720, 720}}},
      {"0x0D keeps it past a blank line", "{itab}a{cr}{cr}b", {{720, 720}, {720, 720}, {720, 720}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const Paragraph& p : Paragraphs(Doc(c.document))) seen.emplace_back(p.firstIndent, p.leftIndent);
    EXPECT_EQ(seen, c.firstAndLeft) << c.what;
  }
}

// A restored state block is taken as it comes: indents out of any page's
// range arrive from the module as they stand.
TEST(Paragraphs, HostileIndentsAndSpacingStayOnThePage) {
  // The builder is called directly, without the module, so that values no markup here produces can
  // be given to it.
  Collected sink;
  ParagraphBuilder builder(DefaultCodePage(), sink);
  builder.OnFormat(VW_FORMAT_INDENTS, -5000, 0, -5000);
  builder.OnSpacing(3, -240, 0, 0);
  builder.OnText(reinterpret_cast<const uint8_t*>("\xC1"), 1);
  // This comes after the first letter, inside the open paragraph. It changes that paragraph's left
  // indent, held at 144000, while its first indent stays at the 0 made of -5000. The second
  // paragraph begins under it and has 144000 for its first indent.
  builder.OnFormat(VW_FORMAT_INDENTS, INT32_MAX, 0, INT32_MAX);
  // A line end reaches the builder as two calls, first the kind of line end and then the break.
  builder.OnLineEnd(VW_LINE_END_NEW_LINE);
  builder.OnBreak(SO_BREAK_LINE_END, 0);
  // Sent between the two paragraphs, so it counts for the second. Spacing out of range is not
  // moved to a bound as indents are: -240 and 7864200 both give 240, single spacing.
  builder.OnSpacing(3, 7864200, 0, 0);
  builder.OnText(reinterpret_cast<const uint8_t*>("\xC2"), 1);
  builder.Finish();
  ASSERT_EQ(sink.paragraphs.size(), 2u);
  EXPECT_EQ(sink.paragraphs[0].firstIndent, 0);
  EXPECT_EQ(sink.paragraphs[0].leftIndent, 144000);
  EXPECT_EQ(sink.paragraphs[0].spacing, 240);
  EXPECT_EQ(sink.paragraphs[1].firstIndent, 144000);
  EXPECT_EQ(sink.paragraphs[1].spacing, 240);
}

TEST(Paragraphs, SpacingAndJustification) {
  // Four half lines of 120 twips make 480. The spacing stays at 4 when the height becomes 300, so
  // "f g" has two lines of 300. Justification shows up just where a paragraph has more than one
  // line: "a b c d e" has it, "one line" and "h" do not, though it is switched on for them.
  const std::vector<Paragraph> ps = Paragraphs(
      Doc("{spacing 4}{justify}a b{cr}c d{cr}e{rcr}one line{rcr}{height 300}{left}f{cr}g{rcr}{justify}h{cr}{cr}"));
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_EQ(ps[0].spacing, 480);
  EXPECT_TRUE(ps[0].justified);
  EXPECT_FALSE(ps[1].justified) << "one line is left as set";
  EXPECT_EQ(ps[2].spacing, 600) << "a line height of 300 twips at two lines";
  EXPECT_FALSE(ps[2].justified);
  EXPECT_FALSE(ps[3].justified) << "its one line ends before a blank line";
}

// Overprinting reads as the text output shows it, cell for cell.
TEST(Paragraphs, OverprintingAsTheTextOutput) {
  // The expected text is not written down here but taken from the text output, so a change to how
  // that strikes characters over each other must be made in the builder too. Each document has to
  // stay a single paragraph.
  const char* const documents[] = {
      "e{bs}'t{bs}`e",          // accents compose
      "'{bs}e",                 // the accent first
      "abc{bs}{bs}{bs}___ d",   // underscores underline: the letters stay
      "o{bs}x",                 // no composition: the last struck
      "e {bs}'",                // a held blank takes its cell before the backspace
      "a  {bs}{bs}xy",          // characters over blanks not yet placed
      "{bs}x",                  // nothing to strike at the line's start
      "a{tab}{bs}x",            // a held tab, then the strike
      "ab{cr}{bs}c",            // not back into the line before
      "{b}e{/b}{bs}'",          // struck across a style change
      "a{bs} b",                // a blank strikes nothing
  };
  for (const char* document : documents) {
    const std::vector<uint8_t> bytes = Doc(document);
    StringSink text;
    TextRenderer renderer(DefaultCodePage(), text);
    ReadInto(bytes, renderer);
    // The output's lines are trimmed at both ends and joined with one blank, as the builder joins
    // soft lines: "ab{cr}{bs}c" is compared as "ab c".
    std::string lines;
    std::istringstream in(text.text);
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      const size_t from = line.find_first_not_of(' ');
      if (from == std::string::npos) continue;
      lines += (lines.empty() ? "" : " ") + line.substr(from);
    }
    const std::vector<Paragraph> ps = Paragraphs(bytes);
    ASSERT_EQ(ps.size(), 1u) << document;
    // Up to the first tab both strings should be alike, so the same index finds the padding in the
    // text output. Those blanks replace the tab, and the loop goes on to the next one.
    std::string joined = ps[0].PlainText();
    // The text output pads a tab to its stop; the paragraph keeps the tab.
    for (size_t at; (at = joined.find('\t')) != std::string::npos;)
      joined.replace(at, 1, lines.substr(at, lines.find_first_not_of(' ', at) - at));
    EXPECT_EQ(joined, lines) << document;
  }
}

TEST(Paragraphs, TextThroughTheDocumentsCodePage) {
  std::string error;
  const std::optional<CodePage> german = LoadCodePage("IBM-273", &error);
  ASSERT_TRUE(german) << error;
  // Bytes that the two pages map to different characters; plain letters would read the same in
  // both and prove nothing.
  const std::vector<uint8_t> bytes = {0x4A, 0x5A, 0x6A, 0xC0, 0xD0, 0xE0, 0xA1};
  for (const CodePage* page : {&DefaultCodePage(), &*german}) {
    std::string expected;
    for (uint8_t b : bytes) expected.append((*page)[b].bytes, (*page)[b].length);
    const std::vector<Paragraph> ps = Paragraphs(bytes, *page);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].PlainText(), expected);
  }
  // Without this, a page that loaded as a copy of the default one would pass the loop above.
  EXPECT_NE(Paragraphs(bytes, *german)[0].PlainText(), Paragraphs(bytes)[0].PlainText());
}

// Where the conversion follows the document's declarations, the text after
// one is in the page it declares, the letters of a run already begun too.
TEST(Paragraphs, TextInTheCodePageDeclared) {
  std::string error;
  const std::optional<CodePage> german = LoadCodePage("IBM-273", &error);
  ASSERT_TRUE(german) << error;
  const std::vector<uint8_t> letters = {0xC1, 0x4A, 0x5A, 0xC0, 0xD0};
  // The same letters stand before and after the declaration with no style change between them.
  // They must end up in one paragraph with each half in its own page, so text has to be converted
  // as it arrives and not when its run is closed.
  std::vector<uint8_t> bytes = letters;
  // The last two bytes, 0x0111, are the 273 that the test expects to find in use.declared.
  const std::vector<uint8_t> declare273 = Doc("{hex 2B D1 06 01 01 51 01 11}");
  bytes.insert(bytes.end(), declare273.begin(), declare273.end());
  bytes.insert(bytes.end(), letters.begin(), letters.end());
  std::string expected;
  for (const CodePage* page : {&DefaultCodePage(), &*german})
    for (uint8_t b : letters) expected.append((*page)[b].bytes, (*page)[b].length);
  Collected sink;
  ParagraphBuilder builder(DefaultCodePage(), sink);
  // The builder writes what it finds through the pointer while it reads, so this object has to
  // outlive the reading. Following is switched on before the builder is given it.
  CodePageUse use;
  use.follow = true;
  builder.FollowCodePages(&use);
  ReadInto(bytes, builder);
  ASSERT_EQ(sink.paragraphs.size(), 1u);
  EXPECT_EQ(sink.paragraphs[0].PlainText(), expected);
  EXPECT_EQ(use.declared, 273);
}

// Regression guard: a document without line ends, or one switching bold at
// every letter, must not be held whole.
TEST(Paragraphs, EndlessLinesAreBounded) {
  struct Case {
    const char* what;
    std::string unit;  // repeated
    size_t letters;    // per unit
  };
  // The units hold no zero byte, since a std::string made from a literal would stop there.
  const Case cases[] = {
      {"letters without a line end", std::string(1000, '\xC1'), 1000},
      {"a style at every letter", "\x2B\xD1\x02\x8A\xC1\x2B\xD1\x02\x8E\xC2", 2},
      {"tabs", "\x05\xC1", 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < (3u << 20)) bytes.insert(bytes.end(), c.unit.begin(), c.unit.end());
    // Whole units are appended until 3 MiB is reached, so the division is exact: 1000 letters a
    // unit gives 3146 units.
    const size_t units = bytes.size() / c.unit.size();
    // Blanks are left out of the letter count, so it does not depend on where the text is cut. The
    // size counts one more byte for each run, so that many tiny runs or tabs weigh something too.
    size_t letters = 0, biggest = 0;
    const std::vector<Paragraph> ps = Paragraphs(bytes);
    for (const Paragraph& p : ps) {
      size_t size = 0;
      for (const ParagraphRun& r : p.runs) {
        size += r.text.size() + 1;
        for (char ch : r.text) letters += ch != ' ';
      }
      biggest = std::max(biggest, size);
    }
    // More than one paragraph shows that the bound was met and the text cut there; otherwise the
    // two checks below would say little about it.
    EXPECT_GT(ps.size(), 1u) << c.what;
    EXPECT_LE(biggest, ParagraphBuilder::kMaxParagraphBytes) << c.what;
    EXPECT_EQ(letters, units * c.letters) << c.what << ": no letter lost at the bound";
  }
}

// The samples' words, in order, are those of the text output: joining
// lines loses none and makes none up.
TEST(Paragraphs, SamplesKeepTheTextOutputsWords) {
  for (const char* name : {"memo.fft", "letter.fft", "report.fft"}) {
    FILE* f = std::fopen((std::string(DCAFFT_SOURCE_DIR) + "/samples/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr) << name;
    std::vector<uint8_t> bytes;
    // The character is kept in an int so that a 0xFF byte in the file is not taken for the end.
    for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    StringSink text;
    TextRenderer renderer(DefaultCodePage(), text);
    ReadInto(bytes, renderer);
    // Splitting at white space makes line ends, padding and form feeds count alike, so just the
    // words and their order are compared.
    std::vector<std::string> expected, seen;
    std::istringstream in(text.text);
    for (std::string word; in >> word;) expected.push_back(word);
    for (const Paragraph& p : Paragraphs(bytes)) {
      std::istringstream words(p.PlainText());
      for (std::string word; words >> word;) seen.push_back(word);
    }
    // Keeps two empty or nearly empty lists from passing as equal.
    EXPECT_GT(seen.size(), 20u) << name;
    EXPECT_EQ(seen, expected) << name;
  }
}

namespace {

// A width of 0 means no wrapping: each paragraph is one line, however long.
std::string Reflowed(const std::vector<uint8_t>& bytes, unsigned width = 0) {
  StringSink out;
  ReflowRenderer renderer(DefaultCodePage(), out, width);
  ReadInto(bytes, renderer);
  return out.text;
}

std::string TextOutput(const std::vector<uint8_t>& bytes) {
  StringSink out;
  TextRenderer renderer(DefaultCodePage(), out);
  ReadInto(bytes, renderer);
  return out.text;
}

// A function that returns a value cannot use a fatal assertion, so a missing file is recorded as a
// failure, the null checks below skip the reading, and the caller gets an empty document.
std::vector<uint8_t> Sample(const char* name) {
  FILE* f = std::fopen((std::string(DCAFFT_SOURCE_DIR) + "/samples/" + name).c_str(), "rb");
  EXPECT_NE(f, nullptr) << name;
  std::vector<uint8_t> bytes;
  for (int ch; f != nullptr && (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(ch));
  if (f != nullptr) std::fclose(f);
  return bytes;
}

}  // namespace

TEST(Reflow, OneParagraphALine) {
  struct Case {
    const char* what;
    const char* document;
    const char* text;
  };
  // A page end first closes its line and then writes the form feed, which so stands at the start
  // of the next page's first line: "a{pe}" gives "a\n\f". A blank line adds an empty line before
  // it, as in "a\n\n\fb\n".
  const Case cases[] = {
      {"soft line ends joined", "one{cr}two  {cr}  three{rcr}four", "one two three\nfour\n"},
      {"a syllable hyphen at a soft line end joins its word", "exam{shy}{cr}ple, ex{shy}{rcr}act",
       "example, ex-\nact\n"},
      {"a tab stays a tab, and a row of columns a line", "{tabs L10}a{tab}b{cr}c", "a\tb\nc\n"},
      {"an empty line for a blank line", "a{rcr}{rcr}b{cr}{cr}c", "a\n\nb\n\nc\n"},
      {"a form feed after a page end, as the text output", "a{cr}b{pe}c{page}d", "a b\n\fc\n\fd\n"},
      {"the last page end too", "a{pe}", "a\n\f"},
      {"a page end after a blank line", "a{rcr}{cr}{pe}b", "a\n\n\fb\n"},
      {"styles are text like any other", "{b}bo{/b}{u}ld{/u}", "bold\n"},
      {"an empty document", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Reflowed(Doc(c.document)), c.text) << c.what;
}

TEST(Reflow, WrapsAtBlanks) {
  struct Case {
    const char* what;
    unsigned width;
    const char* document;
    const char* text;
  };
  // At width 10 "aaa bbb" takes 7, and " ccc" would make 11, so the line breaks there; "aaaaa
  // bbbb" is exactly 10 and stays whole. The umlaut line is 10 characters but 19 bytes of UTF-8,
  // so counting bytes would break it too early. The no-break space is no place to break: its two
  // halves and " cc" would make 12, and "cc" goes down alone.
  const Case cases[] = {
      {"greedy, at blanks", 10, "aaa bbb ccc ddd eee", "aaa bbb\nccc ddd\neee\n"},
      {"a line that fills the width exactly", 10, "aaaaa bbbb cc", "aaaaa bbbb\ncc\n"},
      {"a word longer than the width stands alone", 10, "short averyveryverylongword end",
       "short\naveryveryverylongword\nend\n"},
      {"a long word first", 10, "averyveryverylongword end", "averyveryverylongword\nend\n"},
      {"one blank between two words", 10, "aa  bb     cc  dd", "aa bb cc\ndd\n"},
      {"blanks and tabs that begin the paragraph go", 10, "   aa bb{rcr}{tab}cc dd", "aa bb\ncc dd\n"},
      {"a tab parts words as a blank does", 10, "a{tab}b{tab}cccccccc", "a b\ncccccccc\n"},
      {"characters, not bytes", 10, "{hex 43 43 43 43 43} {hex 43 43 43 43} x",  // 0x43: a-umlaut
       "\u00e4\u00e4\u00e4\u00e4\u00e4 \u00e4\u00e4\u00e4\u00e4\nx\n"},
      {"a no-break space joins its words", 10, "aaaa{rsp}bbbb cc", "aaaa\u00a0bbbb\ncc\n"},
      {"soft line ends joined first", 12, "one two{cr}three four{cr}five", "one two\nthree four\nfive\n"},
      {"empty paragraphs and page ends as without a width", 10, "a{rcr}{rcr}b{pe}c", "a\n\nb\n\fc\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reflowed(Doc(c.document), c.width), c.text) << c.what;
}

// The samples reflowed: the text output's words in order, its form feeds,
// and with a width no line longer unless it is one word.
TEST(Reflow, SamplesKeepWordsAndPages) {
  const auto words = [](const std::string& text) {
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string word; in >> word;) w.push_back(word);
    return w;
  };
  const auto count = [](const std::string& text, char c) { return std::count(text.begin(), text.end(), c); };
  for (const char* name : {"memo.fft", "letter.fft", "report.fft"}) {
    const std::vector<uint8_t> bytes = Sample(name);
    const std::string text = TextOutput(bytes);
    const std::string reflowed = Reflowed(bytes);
    EXPECT_EQ(words(reflowed), words(text)) << name;
    EXPECT_EQ(count(reflowed, '\f'), count(text, '\f')) << name;
    // Fewer line ends than the text output has; without this a renderer that joined nothing would
    // still pass the two checks above.
    EXPECT_LT(count(reflowed, '\n'), count(text, '\n')) << name << ": lines joined";
    for (unsigned width : {10u, 33u, 72u}) {
      const std::string wrapped = Reflowed(bytes, width);
      EXPECT_EQ(words(wrapped), words(text)) << name << " at " << width;
      EXPECT_EQ(count(wrapped, '\f'), count(text, '\f')) << name << " at " << width;
      std::istringstream lines(wrapped);
      for (std::string line; std::getline(lines, line);) {
        // The form feed takes no column, so it is removed before the line is measured.
        if (!line.empty() && line[0] == '\f') line.erase(0, 1);
        // Wrapping puts a blank between words where a tab stood, so none may be left; a tab would
        // also be counted as one character whatever its width.
        if (line.find('\t') != std::string::npos) ADD_FAILURE() << name << ": a tab in " << line;
        // Counts characters by leaving out the UTF-8 continuation bytes, those of the form
        // 10xxxxxx.
        const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // A line over the width is accepted if no blank follows its first character that is not a
        // blank, which means it is one word that could not be broken.
        if (characters > width && line.find(' ', line.find_first_not_of(' ')) != std::string::npos)
          ADD_FAILURE() << name << " at " << width << ": " << line;
      }
    }
  }
}
