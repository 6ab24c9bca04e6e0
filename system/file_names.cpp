/*
 * Turns file names, which may hold any bytes, into text that can be displayed, put in JSON or
 * quoted for a shell. SequenceAt is the base of all but Base64: it measures one well-formed UTF-8
 * sequence, and its 0 tells the callers that the byte at that place must be refused, replaced or
 * escaped. The functions keep no state between calls.
 */
#include "system/file_names.h"

#include <cstdint>
#include <cstdio>

namespace dcafft::host {
namespace {

// The length of the well-formed UTF-8 sequence at bytes[at], or 0.
size_t SequenceAt(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 could only begin overlong forms, so they fall through to 0, as do stray continuation
  // bytes (80 to BF).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A second byte under A0 would spell a code point below U+0800, an overlong form; F0 with one
    // under 90 likewise, below U+10000.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end is ill-formed; this must come before the later bytes are read.
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

// length must be SequenceAt's nonzero result for at. U+0080 to U+009F are C2 80 to C2 9F, hence
// the test of the second byte.
bool IsControl(std::string_view bytes, size_t at, size_t length) {
  const auto c = static_cast<uint8_t>(bytes[at]);
  if (length == 1) return c < 0x20 || c == 0x7F;
  return length == 2 && c == 0xC2 && static_cast<uint8_t>(bytes[at + 1]) < 0xA0;  // C1 controls
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = SequenceAt(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Utf8Display(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = SequenceAt(bytes, at);
    if (length == 0) {
      shown += "\xEF\xBF\xBD";
      // Only one byte is skipped, so that a good character right after a broken sequence survives:
      // E2 82 41 gives two U+FFFD and then A.
      ++at;
    } else {
      shown.append(bytes.substr(at, length));
      at += length;
    }
  }
  return shown;
}

std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t left = bytes.size() - at;
    // The bytes fill 24 bits from the top, and absent ones stay zero: a lone "M" (4D) gives digits
    // 19 and 16, "TQ", then "==".
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16;
    if (left > 1) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    if (left > 2) group |= static_cast<uint8_t>(bytes[at + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

std::string ShellQuoted(std::string_view name) {
  bool plain = true;
  for (size_t at = 0; plain && at < name.size();) {
    const size_t length = SequenceAt(name, at);
    plain = length != 0 && !IsControl(name, at, length);
    // A length of 0 cannot loop forever, as plain is then false and ends the scan.
    at += length;
  }
  if (plain) return std::string(name);
  // Printable runs in '...' (a quote itself as \'), the rest as $'\ooo';
  // like ls, a name that begins with an escape begins with ''.
  std::string out;
  // The name has a first byte here: an empty one counts as plain and has been returned.
  const size_t lead = SequenceAt(name, 0);
  if (lead == 0 || IsControl(name, 0, lead)) out = "''";
  // At most one of the two is set: each kind of run closes the other before it opens.
  bool quoted = false, escaped = false;
  for (size_t at = 0; at < name.size();) {
    const size_t length = SequenceAt(name, at);
    if (length != 0 && !IsControl(name, at, length)) {
      if (escaped) out += '\'', escaped = false;
      // A quote cannot stand inside '...', so the run is closed first: it's with a newline after
      // it becomes 'it'\''s'$'\n'.
      if (name[at] == '\'') {
        if (quoted) out += '\'', quoted = false;
        out += "\\'";
      } else {
        if (!quoted) out += '\'', quoted = true;
        out.append(name.substr(at, length));
      }
      at += length;
      continue;
    }
    if (quoted) out += '\'', quoted = false;
    if (!escaped) out += "$'", escaped = true;
    // An ill-formed byte is escaped alone, a control character whole: C2 85 becomes \302\205.
    const size_t run = length == 0 ? 1 : length;
    for (size_t i = 0; i < run; ++i) {
      static const char kLetters[] = "abtnvfr";  // \a (7) to \r (13)
      const auto c = static_cast<uint8_t>(name[at + i]);
      if (c >= 7 && c <= 13) {
        out += '\\';
        out += kLetters[c - 7];
      } else {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
        out += octal;
      }
    }
    at += run;
  }
  if (quoted || escaped) out += '\'';
  return out;
}

}  // namespace dcafft::host
