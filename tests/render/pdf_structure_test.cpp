// The PDF's structure as a reader of tagged PDF takes it, read back with
// qpdf: one Document of P paragraphs, each made of the lines a carrier
// return joins, on every sheet it runs over; the catalog's language.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "render/paper.h"
#include "render/sheets/sheets.h"

using namespace dcafft::host;

namespace {

struct Paragraph {
  std::string type;      // the structure type, "/P"
  std::set<int> sheets;  // the sheets it has marked content on, from 1
  bool operator==(const Paragraph&) const = default;
};
void PrintTo(const Paragraph& p, std::ostream* out) {
  *out << p.type << " on";
  for (int sheet : p.sheets) *out << ' ' << sheet;
}

struct Structure {
  std::string language;  // the catalog's /Lang; "-" for none
  std::string top;       // the structure tree's one element, "/Document"
  std::vector<Paragraph> paragraphs;
  int sheets = 0;
};

Structure Read(const std::string& pdf) {
  QPDF file;
  file.processMemoryFile("pdf", pdf.data(), pdf.size());
  Structure seen;
  std::vector<QPDFObjGen> pages;
  for (QPDFObjectHandle page : file.getAllPages()) pages.push_back(page.getObjGen());
  seen.sheets = static_cast<int>(pages.size());
  const auto sheetOf = [&](QPDFObjectHandle page) {
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i] == page.getObjGen()) return static_cast<int>(i + 1);
    return 0;
  };
  QPDFObjectHandle root = file.getRoot();
  seen.language = root.hasKey("/Lang") ? root.getKey("/Lang").getUTF8Value() : "-";
  if (!root.hasKey("/StructTreeRoot")) return seen;
  QPDFObjectHandle top = root.getKey("/StructTreeRoot").getKey("/K");
  if (top.isArray() && top.getArrayNItems() == 1) top = top.getArrayItem(0);
  if (!top.isDictionary()) return seen;
  seen.top = top.getKey("/S").getName();
  // One kid or an array of them, as any /K.
  QPDFObjectHandle kids = top.getKey("/K");
  std::vector<QPDFObjectHandle> elements;
  if (kids.isArray()) elements = kids.getArrayAsVector();
  else if (kids.isDictionary()) elements.push_back(kids);
  for (QPDFObjectHandle element : elements) {
    Paragraph p{element.getKey("/S").getName(), {}};
    // Marked content on the element's own page (a number), or a reference
    // to marked content on another (a dictionary with its /Pg).
    QPDFObjectHandle content = element.getKey("/K");
    std::vector<QPDFObjectHandle> parts;
    if (content.isArray()) parts = content.getArrayAsVector();
    else parts.push_back(content);
    for (QPDFObjectHandle part : parts)
      p.sheets.insert(part.isDictionary() && part.hasKey("/Pg") ? sheetOf(part.getKey("/Pg"))
                                                                : sheetOf(element.getKey("/Pg")));
    seen.paragraphs.push_back(p);
  }
  return seen;
}

// Plays lines onto a PDF: each line's letters (a to i as EBCDIC), then its
// line-end byte; a line without letters is blank.
std::string Pdf(const std::vector<std::pair<std::string, uint8_t>>& lines, const PageSetup& setup = {},
                const std::string& language = kDefaultLanguage) {
  StringSink sink;
  PdfRenderer pdf(DefaultCodePage(), sink, "t", setup, language);
  for (const auto& [letters, end] : lines) {
    for (char c : letters) pdf.OnChar(c == ' ' ? 0x40 : static_cast<uint16_t>(0x81 + (c - 'a')));
    pdf.OnLineEnd(end);
    pdf.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
  }
  pdf.OnBreak(SO_BREAK_END_OF_DATA, 0);
  EXPECT_TRUE(pdf.Finish());
  return sink.text;
}

TEST(PdfStructure, ParagraphsAreTheLinesCarrierReturnsJoin) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, uint8_t>> lines;
    size_t paragraphs;
  } cases[] = {
      {"carrier returns join lines", {{"abc", 0x0D}, {"def", 0x0D}, {"ghi", 0x06}}, 1},
      {"a paragraph end ends one", {{"abc", 0x06}, {"def", 0x06}}, 2},
      {"a new line ends one", {{"abc", 0x15}, {"def", 0x15}, {"ghi", 0x0D}}, 3},
      {"the page ends end one", {{"abc", 0x0C}, {"def", 0x3A}, {"ghi", 0x0D}}, 3},
      {"a blank line ends one and is none", {{"abc", 0x0D}, {"", 0x0D}, {"def", 0x0D}}, 2},
      {"a line of blanks is blank", {{"abc", 0x0D}, {"   ", 0x0D}, {"def", 0x0D}}, 2},
      {"blank lines alone make none", {{"", 0x0D}, {"", 0x15}, {"abc", 0x06}}, 1},
      {"the end of the data ends the last", {{"abc", 0x0D}}, 1},
  };
  for (const auto& c : cases) {
    const Structure s = Read(Pdf(c.lines));
    EXPECT_EQ(s.top, "/Document") << c.what;
    EXPECT_EQ(s.paragraphs.size(), c.paragraphs) << c.what;
    for (const Paragraph& p : s.paragraphs) EXPECT_EQ(p.type, "/P") << c.what;
  }
}

TEST(PdfStructure, AParagraphRunsOnOverTheSheets) {
  // A sheet 1 inch high inside its margins holds six lines at 6 to the inch:
  // ten lines joined by carrier returns fill one and run onto the next,
  // where the next paragraph follows.
  PageSetup setup;
  setup.height = 72 * 3;
  std::vector<std::pair<std::string, uint8_t>> lines(9, {"abc", 0x0D});
  lines.push_back({"def", 0x06});
  lines.push_back({"ghi", 0x06});
  const Structure s = Read(Pdf(lines, setup));
  EXPECT_EQ(s.sheets, 2);
  EXPECT_EQ(s.paragraphs, (std::vector<Paragraph>{{"/P", {1, 2}}, {"/P", {2}}}));
}

TEST(PdfStructure, TheCatalogNamesTheLanguage) {
  for (const char* language : {"en", "de", "fr-CA", "und"})
    EXPECT_EQ(Read(Pdf({{"abc", 0x06}}, {}, language)).language, language);
  EXPECT_EQ(Read(Pdf({{"abc", 0x06}}, {}, "")).language, "-");
}

// Regression: the Document was begun on the first sheet, and cairo refused
// the whole file (a tag error at its end) when that sheet held no text.
TEST(PdfStructure, SheetsWithoutTextBeforeAndBetweenParagraphs) {
  StringSink sink;
  PdfRenderer pdf(DefaultCodePage(), sink, "t");
  const auto page = [&] { pdf.OnSpecial(VW_SPECIAL_LINE_END); };
  page();  // an empty first sheet
  pdf.OnChar(0xC1);
  page();
  page();  // an empty sheet between two paragraphs
  pdf.OnChar(0xC2);
  pdf.OnBreak(SO_BREAK_END_OF_DATA, 0);
  ASSERT_TRUE(pdf.Finish());
  const Structure s = Read(sink.text);
  EXPECT_EQ(s.sheets, 4);
  EXPECT_EQ(s.top, "/Document");
  EXPECT_EQ(s.paragraphs, (std::vector<Paragraph>{{"/P", {2}}, {"/P", {4}}}));
}

// Regression: a paragraph of required spaces alone, nothing visible, on a
// sheet of its own made cairo refuse the file.
TEST(PdfStructure, OnlyWhatLeavesInkIsInAParagraph) {
  StringSink sink;
  PdfRenderer pdf(DefaultCodePage(), sink, "t");
  const auto line = [&](auto&& put) {
    put();
    pdf.OnLineEnd(0x06);
    pdf.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
  };
  line([&] { pdf.OnSpecial(VW_SPECIAL_REQUIRED_SPACE); pdf.OnSpecial(VW_SPECIAL_REQUIRED_SPACE); });
  pdf.OnSpecial(VW_SPECIAL_LINE_END);
  line([&] { pdf.OnChar(0x40); });
  line([&] { pdf.OnChar(0xC1); });
  pdf.OnBreak(SO_BREAK_END_OF_DATA, 0);
  ASSERT_TRUE(pdf.Finish());
  const Structure s = Read(sink.text);
  EXPECT_EQ(s.sheets, 2);
  EXPECT_EQ(s.paragraphs, (std::vector<Paragraph>{{"/P", {2}}}));
}

// Regression: a paragraph that ran onto a sheet with nothing to see and
// ended there, a sheet with text following, made cairo refuse the file.
TEST(PdfStructure, AParagraphEndingOnASheetWithoutInk) {
  PageSetup setup;
  setup.height = 72 * 2 + 12;  // one line to a sheet
  StringSink sink;
  PdfRenderer pdf(DefaultCodePage(), sink, "t", setup);
  pdf.OnChar(0xC1);
  pdf.OnLineEnd(0x0D);
  pdf.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
  pdf.OnSpecial(VW_SPECIAL_REQUIRED_SPACE);  // on the next sheet, and the paragraph's end
  pdf.OnLineEnd(0x06);
  pdf.OnBreak(SO_BREAK_CARRIER_RETURN, 0);
  pdf.OnSpecial(VW_SPECIAL_LINE_END);
  pdf.OnChar(0xC2);
  pdf.OnBreak(SO_BREAK_END_OF_DATA, 0);
  ASSERT_TRUE(pdf.Finish());
  const Structure s = Read(sink.text);
  EXPECT_EQ(s.sheets, 3);
  // The first paragraph's tag ends on the third sheet, before the second's
  // ink, and cairo gives it an empty piece of that sheet.
  EXPECT_EQ(s.paragraphs, (std::vector<Paragraph>{{"/P", {1, 3}}, {"/P", {3}}}));
}

// cairo writes no structure tree where no tag holds content; the sheet
// and the language are there all the same.
TEST(PdfStructure, AnEmptyDocumentIsOneSheetWithItsLanguage) {
  const Structure s = Read(Pdf({}));
  EXPECT_EQ(s.sheets, 1);
  EXPECT_TRUE(s.paragraphs.empty());
  EXPECT_EQ(s.language, "en");
}

TEST(Language, TagsAsBcp47WritesThem) {
  const struct {
    const char* tag;
    bool valid;
  } cases[] = {
      {"en", true},     {"de-CH", true},    {"zh-Hant-TW", true}, {"es-419", true}, {"x-klingon", true},
      {"", false},      {"en-", false},     {"-en", false},       {"en--us", false}, {"1en", false},
      {"en us", false}, {"toolongtag", false}, {"de)", false},    {"fr\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageTagProblem(c.tag).empty(), c.valid) << c.tag;
}

TEST(Language, ACodePageGivesItsCountrysLanguage) {
  const struct {
    const char* codePage;
    const char* language;
  } cases[] = {
      {"IBM-037", "en"},  {"IBM-1140", "en"}, {"ibm-273", "de"},  {"IBM-1141", "de"},
      {"IBM-297", "fr"},  {"cp1147", "fr"},   {"IBM-280", "it"},  {"IBM-284", "es"},
      {"IBM-285", "en-GB"}, {"IBM-871", "is"}, {"IBM-500", "en"}, {"IBM-1047", "en"},
      {"ebcdic-cp-us", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePageLanguage(c.codePage), c.language) << c.codePage;
}

}  // namespace
