#include "analyze/identify.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codepages/code_page.h"
#include "system/os_calls.h"

namespace dcafft::host {
namespace {

// The single-byte controls the read loop acts on, and the special marks.
constexpr std::array<uint8_t, 14> kControls = {0x05, 0x06, 0x09, 0x0C, 0x0D, 0x15, 0x16,
                                               0x1A, 0x36, 0x38, 0x39, 0x3A, 0x41, 0x60};
constexpr uint8_t kSyllableHyphen = 0xCA;

// What each byte value counts as outside a control's envelope, for the
// counts of every value a sample holds.
enum ByteKind : uint8_t { kStray, kAsciiLineFeed, kControl, kLineEnd, kCharacter };

constexpr std::array<ByteKind, 256> BuildByteKinds() {
  std::array<ByteKind, 256> kinds{};
  for (size_t b = 0; b < 256; ++b) kinds[b] = b >= 0x40 ? kCharacter : b == 0x25 ? kAsciiLineFeed : kStray;
  for (const uint8_t b : kControls) kinds[b] = kControl;
  kinds[kSyllableHyphen] = kControl;
  for (const uint8_t b : {0x0D, 0x06, 0x15, 0x0C, 0x3A}) kinds[b] = kLineEnd;
  return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = BuildByteKinds();

// Latin single-byte EBCDIC pages, the usual ones first: on a tie the first wins.
constexpr const char* kCandidatePages[] = {"IBM-037", "IBM-500", "IBM-1047", "IBM-273", "IBM-277",
                                           "IBM-278", "IBM-280", "IBM-284", "IBM-285", "IBM-297",
                                           "IBM-871"};

struct PageClasses {
  const char* name;
  std::array<bool, 256> letter{};  // a letter or digit of any script
  std::array<bool, 256> text{};    // an ASCII letter, digit, blank or common punctuation
};

const std::vector<PageClasses>& Pages() {
  static const std::vector<PageClasses> pages = [] {
    std::vector<PageClasses> out;
    for (const char* name : kCandidatePages) {
      std::string error;
      const std::optional<CodePage> page = LoadCodePage(name, &error);
      // Every build has every candidate: one that cannot be loaded failed
      // for memory (ICU may tell it as data it cannot find), and a table
      // short of it would be kept for the process.
      if (!page) throw std::bad_alloc();
      PageClasses c{name};
      for (int b = 0x40; b < 256; ++b) {
        const Utf8Char& u = (*page)[static_cast<size_t>(b)];
        const char32_t cp = CodePointOf(u);
        c.letter[static_cast<size_t>(b)] = cp > 0 && IsLetterOrDigit(cp);
        const bool ascii = cp > 0 && cp < 0x80 &&
                           ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                            (cp >= '0' && cp <= '9') || std::string_view(" .,;:!?'\"()-/&%$*").find(
                                                            static_cast<char>(cp)) != std::string_view::npos);
        c.text[static_cast<size_t>(b)] = ascii;
      }
      out.push_back(c);
    }
    return out;
  }();
  return pages;
}

double Clamp(double x) { return std::max(0.0, std::min(1.0, x)); }

}  // namespace

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kFinalFormText: return "Final-Form Text";
    case Verdict::kEbcdicText: return "EBCDIC text, not Final-Form Text";
    case Verdict::kNotFinalFormText: return "not Final-Form Text";
    case Verdict::kEmpty: break;
  }
  return "empty";
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kFinalFormText: return "final-form-text";
    case Verdict::kEbcdicText: return "ebcdic-text";
    case Verdict::kNotFinalFormText: return "not-final-form-text";
    case Verdict::kEmpty: break;
  }
  return "empty";
}

double RoundedConfidence(double confidence) { return std::round(confidence * 1000) / 1000; }

double Evidence::validShare() const {
  if (bytes == 0) return 0;
  return static_cast<double>(bytes - strayBytes) / static_cast<double>(bytes);
}
double Evidence::textShare() const {
  return characters == 0 ? 0 : static_cast<double>(textCharacters) / static_cast<double>(characters);
}
double Evidence::wellFormedShare() const {
  return envelopes == 0 ? 1 : static_cast<double>(wellFormed) / static_cast<double>(envelopes);
}
double Evidence::bytesPerLine() const {
  return static_cast<double>(bytes) / static_cast<double>(std::max<uint64_t>(lineEnds, 1));
}

Identification Identify(std::string_view data) {
  Identification result;
  Evidence& e = result.evidence;
  e.bytes = data.size();
  // Every byte outside an envelope is counted by its value alone, and the
  // counts are sorted into kinds afterwards: the loop does one increment a
  // byte.
  std::array<uint64_t, 256> counts{};
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (b == 0x2B) {
      // Prefix, class, length LL, type, LL - 2 parameter bytes; the classes
      // in use lie in 0xC0 to 0xDF.
      // A control cut off by the end of what is looked at counts as whole.
      // The read loop takes class, length and type whatever the length
      // says, so a length of 0 or 1 still covers those three bytes: read
      // as characters, they made a document of short controls look like
      // noise.
      ++e.envelopes;
      if (i + 1 == n || (p[i + 1] >= 0xC0 && p[i + 1] <= 0xDF)) {
        ++e.wellFormed;
        // The character-set control, 2B D1 LL 01, declares its code page
        // in its third and fourth parameter bytes, big-endian.
        if (e.declaredCodePage == 0 && i + 7 < n && p[i + 1] == 0xD1 && p[i + 2] >= 6 && p[i + 3] == 0x01)
          e.declaredCodePage = static_cast<uint16_t>(p[i + 6] << 8 | p[i + 7]);
        const size_t length = i + 2 < n ? std::max<size_t>(p[i + 2], 2) : 2;
        i = std::min(n - 1, i + 1 + length);
      } else {
        ++e.strayBytes;
      }
      continue;
    }
    ++counts[b];
  }
  std::array<uint64_t, 256> characters{};
  for (size_t b = 0; b < 256; ++b) {
    switch (kByteKinds[b]) {
      case kCharacter:
        characters[b] = counts[b];
        e.characters += counts[b];
        break;
      case kLineEnd:
        e.lineEnds += counts[b];
        e.controlBytes += counts[b];
        break;
      case kControl: e.controlBytes += counts[b]; break;
      case kAsciiLineFeed:
        e.asciiLineFeeds += counts[b];
        e.strayBytes += counts[b];
        break;
      case kStray: e.strayBytes += counts[b]; break;
    }
  }
  if (n == 0) {
    result.verdict = Verdict::kEmpty;
    result.confidence = 1;
    return result;
  }

  const PageClasses* best = nullptr;
  uint64_t bestLetters = 0;
  for (const PageClasses& page : Pages()) {
    uint64_t letters = 0;
    for (int b = 0x40; b < 256; ++b) letters += page.letter[static_cast<size_t>(b)] ? characters[static_cast<size_t>(b)] : 0;
    if (best == nullptr || letters > bestLetters) {
      best = &page;
      bestLetters = letters;
    }
  }
  if (best != nullptr) {
    e.codePage = best->name;
    for (int b = 0x40; b < 256; ++b)
      e.textCharacters += best->text[static_cast<size_t>(b)] ? characters[static_cast<size_t>(b)] : 0;
  }

  // Each term is 1 for a clean document and falls to 0 as the evidence
  // against it grows; the product must stay high in every respect.  Small
  // samples lean on pseudo-counts of typical text, so that a short document
  // is not condemned by a stray byte or two.
  const double textShare = (static_cast<double>(e.textCharacters) + 8 * 0.9) /
                           (static_cast<double>(e.characters) + 8);
  const double strayShare = static_cast<double>(e.strayBytes) / (static_cast<double>(e.bytes) + 16);
  const double text = Clamp((textShare - 0.5) / 0.35);
  const double stray = Clamp(1 - std::max(0.0, strayShare - 0.01) / 0.12);
  const double envelopes = Clamp((e.wellFormedShare() - 0.5) / 0.4);
  const double structure = e.wellFormed > 0 ? 1.0 : e.lineEnds > 0 ? 0.8 : 0.6;
  const double lines = e.bytesPerLine() <= 4096 || e.bytes < 4096 ? 1.0 : 0.8;
  const double score = text * stray * envelopes * structure * lines;

  // A few bytes make nothing certain, either way: the confidence is held
  // below 1 by the size of the evidence, n / (n + 4) for n bytes, which a
  // few hundred bytes bring within a percent of it.
  const double evidence = static_cast<double>(n) / (static_cast<double>(n) + 4);

  // EBCDIC text made from ASCII ends its lines with 0x25, which the read
  // loop ignores: readable characters, no controls, no line ends.
  if (e.asciiLineFeeds > e.lineEnds && e.wellFormed == 0 && text > 0.5) {
    result.verdict = Verdict::kEbcdicText;
    result.confidence = Clamp(text * std::min(1.0, static_cast<double>(e.asciiLineFeeds) / 2)) * evidence;
    return result;
  }
  if (score >= 0.5) {
    result.verdict = Verdict::kFinalFormText;
    result.confidence = score * evidence;
  } else {
    result.verdict = Verdict::kNotFinalFormText;
    result.confidence = (1 - score) * evidence;
  }
  return result;
}

bool IdentifyDescriptor(int fd, uint64_t origin, Identification* result, int* error) {
  // Grown as the file proves long enough: a small file costs a small
  // buffer, not the whole sample's allocation and clearing.
  // new char[] rather than make_unique_for_overwrite, which Emscripten's
  // C++ library lacks: either leaves the bytes uncleared.
  size_t room = std::min<size_t>(kIdentifySample, 64 << 10);
  std::unique_ptr<char[]> sample(new char[room]);
  size_t have = 0;
  for (;;) {
    if (have == room) {
      if (room == kIdentifySample) break;
      const size_t more = std::min(kIdentifySample, room * 2);
      std::unique_ptr<char[]> grown(new char[more]);
      std::memcpy(grown.get(), sample.get(), have);
      sample = std::move(grown);
      room = more;
    }
    const int64_t n = ReadAt(fd, sample.get() + have, room - have, origin + have);
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  *result = Identify(std::string_view(sample.get(), have));
  return true;
}

}  // namespace dcafft::host
