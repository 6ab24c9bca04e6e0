/*
 * Keeps loaded tables and the list of names for the life of the process, and converts between
 * identifiers, names, table entries and code points. The tables come from LoadCodePage and the
 * names from EbcdicCodePages.
 */
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "codepages/code_page.h"

namespace dcafft::host {

std::string EbcdicCodePageList() {
  static const std::string list = [] {
    std::string out;
    for (const CodePageName& page : EbcdicCodePages()) {
      const std::string& shortName = page.aliases.empty() ? page.name : page.aliases.front();
      out += (out.empty() ? "" : ", ") + shortName;
    }
    return out;
  }();
  return list;
}

const CodePage& DefaultCodePage() {
  static const CodePage page = [] {
    std::string error;
    const std::optional<CodePage> loaded = LoadCodePage(kDefaultCodePageName, &error);
    if (!loaded) std::abort();  // a converter without its EBCDIC tables is not a working install
    return *loaded;
  }();
  return page;
}

const CodePage* SharedCodePage(const std::string& name, std::string* error) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<const CodePage>> built;
  // Held while a table is built too, so two threads asking for one name cannot build it twice.
  std::lock_guard<std::mutex> guard(lock);
  auto found = built.find(name);
  if (found == built.end()) {
    std::optional<CodePage> loaded = LoadCodePage(name, error);
    if (!loaded) return nullptr;
    // Entries are never removed, so the pointer handed out stays valid after the lock is released.
    found = built.emplace(name, std::make_unique<const CodePage>(*loaded)).first;
  }
  return found->second.get();
}

std::string CodePageNameOf(unsigned identifier) {
  char name[16];
  // Pads to three digits but never cuts: 37 gives "IBM-037", 1141 "IBM-1141". Ten digits still
  // fit.
  std::snprintf(name, sizeof name, "IBM-%03u", identifier);
  return name;
}

char32_t CodePointOf(const Utf8Char& c) {
  const auto byte = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(c.bytes[i])); };
  switch (c.length) {
    case 1: return byte(0);
    // C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default: return 0xFFFD;
  }
}

}  // namespace dcafft::host
