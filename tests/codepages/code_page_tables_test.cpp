// The fixed code page tables give the same UTF-8 bytes as ICU, for every
// byte of every table, and names select them as ICU selects converters.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codepages/code_page_tables.h"
#include "codepages/code_page.h"

using dcafft::codepages::CodePageTable;
using dcafft::codepages::ComparableName;
using dcafft::codepages::FindTable;
using dcafft::codepages::Tables;

namespace {

// ICU's canonical name for a converter name, or "" when it knows none.
std::string IcuName(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> c(ucnv_open(name, &status), &ucnv_close);
  if (U_FAILURE(status)) return "";
  status = U_ZERO_ERROR;
  const char* canonical = ucnv_getName(c.get(), &status);
  return U_SUCCESS(status) ? canonical : "";
}

// UTF-8 of one code point, written independently of the table code.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace

TEST(CodePageTables, EveryByteGivesIcusBytes) {
  ASSERT_FALSE(Tables().empty());
  for (const CodePageTable& table : Tables()) {
    std::string error;
    const auto icu = dcafft::host::LoadCodePage(table.name, &error);
    ASSERT_TRUE(icu.has_value()) << table.name << ": " << error;
    for (int b = 0; b < 256; ++b) {
      const auto& expected = (*icu)[static_cast<size_t>(b)];
      EXPECT_EQ(Utf8(table.codePoints[b]), std::string(expected.bytes, expected.length))
          << table.name << " byte " << b;
    }
  }
}

TEST(CodePageTables, TheCommonEbcdicPagesAreThere) {
  for (const char* name : {"IBM-037", "IBM-273", "IBM-277", "IBM-278", "IBM-280", "IBM-284",
                           "IBM-285", "IBM-297", "IBM-500", "IBM-871", "IBM-1047", "IBM-1140",
                           "IBM-1141", "IBM-1148"}) {
    const CodePageTable* table = FindTable(name);
    ASSERT_NE(table, nullptr) << name;
    EXPECT_EQ(table->name, IcuName(name)) << name;
  }
}

TEST(CodePageTables, NamesSelectTheTableIcuSelects) {
  // Spellings a user types; each must find the converter ICU opens for it.
  for (const char* name : {"IBM-037", "ibm-37", "IBM037", "cp037", "ebcdic-cp-us", "CP500",
                           "ibm-1047", "IBM1047", "ibm-273_P100-1995", "ebcdic-de-273+euro"}) {
    const CodePageTable* table = FindTable(name);
    ASSERT_NE(table, nullptr) << name;
    EXPECT_EQ(table->name, IcuName(name)) << name;
  }
  // Every alias of every table opens that table's converter in ICU.
  for (const CodePageTable& table : Tables())
    for (const char* const* alias = table.aliases; *alias != nullptr; ++alias)
      EXPECT_EQ(IcuName(*alias), table.name) << *alias;
}

TEST(CodePageTables, UnknownAndNonEbcdicNamesFindNothing) {
  for (const char* name : {"", "-", "IBM-999999", "UTF-8", "ISO-8859-1", "ibm-437", "windows-1252"})
    EXPECT_EQ(FindTable(name), nullptr) << name;
}

TEST(CodePageTables, NamesCompareAsIcuComparesThem) {
  const char* names[] = {"IBM-037", "ibm37", "ibm_0037", "IBM-370", "ibm-1047", "IBM1047",
                         "IBM-01140", "ibm-1140", "cp100", "cp-10-0", "x-0", "x0", "007", "7",
                         "a 0 1", "a01", "a1", "", "-"};
  for (const char* a : names)
    for (const char* b : names)
      EXPECT_EQ(ComparableName(a) == ComparableName(b), ucnv_compareNames(a, b) == 0)
          << '"' << a << "\" and \"" << b << '"';
}

TEST(CodePageTables, TheTablesAreThePagesIcuOffers) {
  // --list-codepages from the tables lists what it lists with ICU.
  std::vector<std::string> icu, tables;
  for (const auto& page : dcafft::host::EbcdicCodePages()) icu.push_back(page.name);
  for (const CodePageTable& table : Tables()) tables.push_back(table.name);
  EXPECT_EQ(tables, icu);
}

TEST(CodePageTables, LettersAndDigitsAsIcuClassifiesThem) {
  // identify's letter classes, for every code point of every table.
  for (const CodePageTable& table : Tables())
    for (int b = 0; b < 256; ++b) {
      const char32_t c = table.codePoints[b];
      EXPECT_EQ(dcafft::codepages::IsLetterOrDigit(c), c > 0 && dcafft::host::IsLetterOrDigit(c))
          << table.name << " byte " << b;
    }
}
