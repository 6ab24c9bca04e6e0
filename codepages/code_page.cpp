/*
 * Builds UTF-8 tables out of ICU converters and lists the converters that qualify. LoadCodePage
 * and EbcdicCodePages put each converter they open through the same three-byte probe, so both
 * accept the same pages. An allocation failure in ICU when a converter is opened or a byte is
 * converted is thrown as std::bad_alloc, so that it is not mistaken for an unknown page or an
 * unmapped byte.
 */
#include "codepages/code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <new>

namespace dcafft::host {
namespace {

// Single-byte, and EBCDIC: the blank, a letter and a digit where EBCDIC has
// them.  This rules out UTF-8, the ASCII-based pages and the mixed
// single- and double-byte EBCDIC converters.
bool IsSingleByteEbcdic(UConverter* converter) {
  if (ucnv_getMaxCharSize(converter) != 1 || ucnv_getType(converter) != UCNV_SBCS) return false;
  const char probe[] = {0x40, static_cast<char>(0xC1), static_cast<char>(0xF0)};
  UChar units[3];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  // Three units fill the buffer with no room for a terminator; ICU reports that as a warning,
  // which U_SUCCESS lets through.
  const int32_t count = ucnv_toUChars(converter, units, 3, probe, 3, &status);
  ucnv_reset(converter);
  return U_SUCCESS(status) && count == 3 && units[0] == u' ' && units[1] == u'A' && units[2] == u'0';
}

}  // namespace

std::optional<CodePage> LoadCodePage(const std::string& name, std::string* error) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status),
                                                               &ucnv_close);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();  // not a page unknown
  if (U_FAILURE(status) || converter == nullptr) {
    *error = "unknown code page: " + name;
    return std::nullopt;
  }
  if (!IsSingleByteEbcdic(converter.get())) {
    *error = name + " is not a single-byte EBCDIC code page; use one of " + EbcdicCodePageList() +
             " (dcafft --list-codepages lists their aliases)";
    return std::nullopt;
  }
  // Zeroed, so the bytes past an entry's length are defined when RunMap copies all four.
  CodePage page{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    UChar units[4];
    // ICU functions do nothing when handed a failed status, so one unmapped byte would otherwise
    // spoil all the bytes after it.
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    const int32_t count = ucnv_toUChars(converter.get(), units, 4, &byte, 1, &status);
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();  // a table kept for the process
    UChar32 cp = 0xFFFD;
    if (U_SUCCESS(status) && count > 0) {
      int32_t i = 0;
      // Joins a surrogate pair into one code point; any units after the first character are
      // ignored.
      U16_NEXT(units, i, count, cp);
    }
    Utf8Char& out = page[static_cast<size_t>(b)];
    int32_t length = 0;
    UBool failed = false;
    // Sets failed for a lone surrogate, which has no UTF-8 form. U+00E9 becomes C3 A9, length 2.
    U8_APPEND(reinterpret_cast<uint8_t*>(out.bytes), length, 4, cp, failed);
    if (failed) {
      length = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(out.bytes), length, 0xFFFD);
    }
    out.length = static_cast<unsigned char>(length);
  }
  return page;
}

std::vector<CodePageName> EbcdicCodePages() {
  std::vector<CodePageName> pages;
  const int32_t count = ucnv_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* name = ucnv_getAvailableName(i);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status), &ucnv_close);
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();  // a list kept for the process
    if (U_FAILURE(status) || converter == nullptr || !IsSingleByteEbcdic(converter.get())) continue;
    CodePageName page{name, {}};
    const uint16_t aliases = ucnv_countAliases(name, &status);
    // A failure here only ends the alias list; the page itself is still listed.
    for (uint16_t a = 0; a < aliases && U_SUCCESS(status); ++a) {
      const char* alias = ucnv_getAlias(name, a, &status);
      // The canonical name is left out, so that the first alias is a different name, as
      // EbcdicCodePageList wants.
      if (U_SUCCESS(status) && alias != nullptr && page.name != alias) page.aliases.emplace_back(alias);
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

bool IsLetterOrDigit(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // u_isdigit takes decimal digits only: a superscript two (U+00B2) is neither letter nor digit.
  return u_isalpha(cp) || u_isdigit(cp);
}

}  // namespace dcafft::host
