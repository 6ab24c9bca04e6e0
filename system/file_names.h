// File names are bytes: what may be shown of them as text, and how to carry
// them exactly where only text goes (JSON, one-line messages).
#pragma once

#include <string>
#include <string_view>

namespace dcafft::host {

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// bytes as UTF-8, each byte of an ill-formed sequence replaced by U+FFFD:
// for display, never for finding the file again.
std::string Utf8Display(std::string_view bytes);

// Base64 with the standard alphabet and padding.
std::string Base64(std::string_view bytes);

// A name as a shell reads it back: as it is when it is UTF-8 without
// control characters, else in single quotes with $'\ooo' for the bytes that
// are not ('M'$'\374''ller.fft', 'a'$'\n''b'), as ls's shell-escape style.
std::string ShellQuoted(std::string_view name);

}  // namespace dcafft::host
