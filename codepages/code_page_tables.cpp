/*
 * Finds generated tables by name and answers letter-or-digit questions from a generated list.
 * FindTable reduces the wanted name and each table's names with ComparableName, then compares the
 * results exactly; the first match in table order wins.
 */
#include "codepages/code_page_tables.h"

#include <algorithm>

namespace dcafft::codepages {

// In the generated source.
extern const CodePageTable kTables[];
extern const size_t kTableCount;
extern const char32_t kLetters[];  // sorted
extern const size_t kLetterCount;

std::span<const CodePageTable> Tables() { return {kTables, kTableCount}; }

// The binary search relies on kLetters being in ascending order.
bool IsLetterOrDigit(char32_t c) { return std::binary_search(kLetters, kLetters + kLetterCount, c); }

std::string ComparableName(std::string_view name) {
  std::string out;
  // True once a number has a nonzero digit, after which its zeros count: "1047" stays whole, while
  // "000" shrinks to "0".
  bool afterDigit = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool digit = c >= '0' && c <= '9';
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      afterDigit = false;
    } else if (c >= 'a' && c <= 'z') {
      out += c;
      afterDigit = false;
    } else if (c == '0') {
      // A zero that leads a number is dropped: "037" is "37", "100" stays.
      const bool nextIsDigit = i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9';
      if (!afterDigit && nextIsDigit) continue;
      out += c;
    } else if (digit) {
      out += c;
      afterDigit = true;
    } else {
      afterDigit = false;  // punctuation and blanks do not count
    }
  }
  return out;
}

const CodePageTable* FindTable(std::string_view name) {
  const std::string wanted = ComparableName(name);
  // A name of punctuation alone reduces to nothing and must not match an alias that does too.
  if (wanted.empty()) return nullptr;
  for (const CodePageTable& table : Tables()) {
    if (ComparableName(table.name) == wanted) return &table;
    for (const char* const* alias = table.aliases; *alias != nullptr; ++alias)
      if (ComparableName(*alias) == wanted) return &table;
  }
  return nullptr;
}

}  // namespace dcafft::codepages
