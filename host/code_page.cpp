/*
 * Builds a 256-entry table from byte value to UTF-8 by having ICU decode the bytes one at a time.
 * LoadCodePage does the work and returns nothing, with a message in *error, when ICU cannot open
 * the name; DefaultCodePage calls it on first use and keeps the result for the life of the
 * process.
 */
#include "host/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <memory>

namespace dcafft::host {

std::optional<CodePage> LoadCodePage(const std::string& name, std::string* error) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status),
                                                               &ucnv_close);
  if (U_FAILURE(status) || converter == nullptr) {
    *error = "unknown code page: " + name;
    return std::nullopt;
  }
  CodePage page{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    UChar units[4];
    status = U_ZERO_ERROR;
    // Each byte is decoded on its own, so no shift state from the byte before may carry over.
    ucnv_reset(converter.get());
    const int32_t count = ucnv_toUChars(converter.get(), units, 4, &byte, 1, &status);
    // Stands for a byte that ICU rejects or decodes to nothing, so no entry is left empty.
    UChar32 cp = 0xFFFD;
    if (U_SUCCESS(status) && count > 0) {
      int32_t i = 0;
      U16_NEXT(units, i, count, cp);
    }
    Utf8Char& out = page[static_cast<size_t>(b)];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(out.bytes), length, 4, cp, failed);
    if (failed) {
      length = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(out.bytes), length, 0xFFFD);
    }
    out.length = static_cast<unsigned char>(length);
  }
  return page;
}

const CodePage& DefaultCodePage() {
  static const CodePage page = [] {
    std::string error;
    const std::optional<CodePage> loaded = LoadCodePage(kDefaultCodePageName, &error);
    if (!loaded) std::abort();  // ICU without its EBCDIC tables is not a working install
    return *loaded;
  }();
  return page;
}

}  // namespace dcafft::host
