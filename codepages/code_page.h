// An EBCDIC code page as a 256-entry table of UTF-8 strings, built once
// through ICU's converters (code_page.cpp), or where there is no ICU from
// tables generated from it (code_page_builtin.cpp).  code_page_common.cpp
// has what both share.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dcafft::host {

struct Utf8Char {
  unsigned char length;
  char bytes[4];
};

using CodePage = std::array<Utf8Char, 256>;

inline constexpr char kDefaultCodePageName[] = "IBM-037";

// The table of kDefaultCodePageName, built on first use.
const CodePage& DefaultCodePage();

// The table for the converter named name (IBM-037, IBM-500, IBM-273,
// IBM-1047, ...), or nothing when ICU knows no such converter or it is not a
// single-byte EBCDIC code page (UTF-8, ASCII-based or multi-byte ones).
std::optional<CodePage> LoadCodePage(const std::string& name, std::string* error);

// LoadCodePage's table for name, built once for the process and shared by
// every thread (building one costs more than converting a small document);
// null, with why in *error, as LoadCodePage.  Failures are not kept.
const CodePage* SharedCodePage(const std::string& name, std::string* error);

struct CodePageName {
  std::string name;                  // ICU's canonical name
  std::vector<std::string> aliases;  // the other names it answers to
};

// Every single-byte EBCDIC code page ICU has, in ICU's order.
std::vector<CodePageName> EbcdicCodePages();

// "ibm-37, ibm-273, ...": a short name of each, for messages.
std::string EbcdicCodePageList();

// The name SharedCodePage takes for a code page identifier (CPGID) as a
// document declares it: 37 "IBM-037", 273 "IBM-273", 1141 "IBM-1141".
std::string CodePageNameOf(unsigned identifier);

// The code point of one character of a table.
char32_t CodePointOf(const Utf8Char& c);

// Whether a code point of a code page is a letter or a digit of any script.
bool IsLetterOrDigit(char32_t c);

}  // namespace dcafft::host
