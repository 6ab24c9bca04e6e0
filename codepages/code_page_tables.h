// The single-byte EBCDIC code pages as fixed tables, for builds without ICU
// (there is no ICU for mingw-w64): each byte's code point, as ICU's
// converter of that name gives it.  The tables are generated from ICU on the
// build machine (generator/); a test compares them with ICU.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dcafft::codepages {

struct CodePageTable {
  const char* name;             // ICU's canonical name, e.g. "ibm-37_P100-1995"
  const char* const* aliases;   // every name ICU knows it by, null-terminated
  const char32_t* codePoints;   // 256 entries, by byte; U+FFFD where ICU maps none
};

// Every table, in ICU's order of converters.
std::span<const CodePageTable> Tables();

// The table a name selects, matched as ICU matches converter names (case,
// punctuation and leading zeros of numbers do not count: "IBM-037", "ibm37"
// and "cp037" are one page); null when no table has that name.
const CodePageTable* FindTable(std::string_view name);

// Whether ICU takes the code point for a letter or a digit (of any
// script); known for the code points of the tables only, false for others.
bool IsLetterOrDigit(char32_t c);

// A name reduced as ICU reduces names before comparing them.
std::string ComparableName(std::string_view name);

}  // namespace dcafft::codepages
