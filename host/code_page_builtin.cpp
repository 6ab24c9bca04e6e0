// Code pages where ICU is absent (Windows): the fixed tables generated from
// ICU at build time, turned into UTF-8 here.  Same interface and results as
// code_page.cpp.
#include <cstdlib>

#include "codepages/code_page_tables.h"
#include "host/code_page.h"

namespace dcafft::host {

namespace {

Utf8Char Encode(char32_t c) {
  Utf8Char out{};
  auto put = [&](unsigned value) { out.bytes[out.length++] = static_cast<char>(value); };
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

std::optional<CodePage> LoadCodePage(const std::string& name, std::string* error) {
  const codepages::CodePageTable* table = codepages::FindTable(name);
  if (table == nullptr) {
    *error = "unknown code page: " + name;
    return std::nullopt;
  }
  CodePage page{};
  for (size_t b = 0; b < page.size(); ++b) page[b] = Encode(table->codePoints[b]);
  return page;
}

const CodePage& DefaultCodePage() {
  static const CodePage page = [] {
    std::string error;
    const std::optional<CodePage> loaded = LoadCodePage(kDefaultCodePageName, &error);
    if (!loaded) std::abort();  // the tables always hold the default page
    return *loaded;
  }();
  return page;
}

}  // namespace dcafft::host
