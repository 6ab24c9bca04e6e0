// Code pages where ICU is absent (Windows): the fixed tables generated from
// ICU at build time, turned into UTF-8 here.  Same interface and results as
// code_page.cpp.
#include "codepages/code_page_tables.h"
#include "codepages/code_page.h"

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
    // Without ICU an unknown name and a page that is not single-byte EBCDIC
    // look alike: both are named, with the pages there are.
    *error = "unknown code page: " + name + "; use one of " + EbcdicCodePageList() +
             " (dcafft --list-codepages lists their aliases)";
    return std::nullopt;
  }
  CodePage page{};
  for (size_t b = 0; b < page.size(); ++b) page[b] = Encode(table->codePoints[b]);
  return page;
}

std::vector<CodePageName> EbcdicCodePages() {
  std::vector<CodePageName> pages;
  for (const codepages::CodePageTable& table : codepages::Tables()) {
    CodePageName page{table.name, {}};
    for (const char* const* alias = table.aliases; *alias != nullptr; ++alias)
      if (page.name != *alias) page.aliases.emplace_back(*alias);
    pages.push_back(std::move(page));
  }
  return pages;
}

bool IsLetterOrDigit(char32_t c) { return codepages::IsLetterOrDigit(c); }

}  // namespace dcafft::host
