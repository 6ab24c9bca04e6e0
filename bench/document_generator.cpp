#include "bench/document_generator.h"

#include <array>
#include <cstring>

namespace dcafft::bench {
namespace {

// xorshift64*: fast, and the same sequence on every machine.
class Random {
 public:
  uint32_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

using Bytes = std::vector<uint8_t>;

void Add(Bytes& doc, std::initializer_list<uint8_t> bytes) { doc.insert(doc.end(), bytes); }

// EBCDIC (code page 037) lower-case letters, in roughly English frequencies.
constexpr char kLetters[] = "eeeeeeeeeeeetttttttttaaaaaaaaooooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrr"
                            "ddddllllccuuummwwffggyyppbbvkjxqz";

uint8_t Ebcdic(char c) {
  if (c >= 'a' && c <= 'i') return static_cast<uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<uint8_t>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  return 0x40;
}

void Word(Bytes& doc, Random& rng, bool capital) {
  const uint32_t length = 1 + rng.Below(9);
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = Ebcdic(kLetters[rng.Below(sizeof kLetters - 1)]);
    if (i == 0 && capital) b = static_cast<uint8_t>(b + 0x40);  // upper case sits 0x40 higher
    doc.push_back(b);
  }
}

void TabStops(Bytes& doc, Random& rng, int count) {
  Add(doc, {0x2B, 0xD2, static_cast<uint8_t>(3 + 3 * count), 0x01, 0x00});
  for (int i = 0; i < count; ++i) {
    const auto column = static_cast<uint16_t>(6 + 6 * i + rng.Below(3));
    Add(doc, {static_cast<uint8_t>(rng.Below(6)), static_cast<uint8_t>(column >> 8),
              static_cast<uint8_t>(column)});
  }
}

void Realistic(Bytes& doc, Random& rng) {
  const uint32_t what = rng.Below(100);
  if (what < 4) {  // a small table on tab stops
    TabStops(doc, rng, 4);
    for (int row = 0; row < 5; ++row) {
      for (int cell = 0; cell < 4; ++cell) {
        doc.push_back(0x05);
        Word(doc, rng, cell == 0);
        if (cell > 0) Add(doc, {0x4B, Ebcdic('5'), Ebcdic('0')});
      }
      doc.push_back(0x0D);
    }
    return;
  }
  if (what < 6) {  // a page ends
    doc.push_back(0x3A);
    return;
  }
  // A paragraph: lines of about 65 columns, a few attributes and marks.
  const bool justified = rng.Below(3) == 0;
  if (justified) Add(doc, {0x2B, 0xD2, 0x04, 0x0D, 0x01, 0x64});
  if (rng.Below(4) == 0) doc.push_back(0x39);
  const uint32_t lines = 2 + rng.Below(8);
  for (uint32_t line = 0; line < lines; ++line) {
    size_t column = 0;
    while (column < 60) {
      const size_t before = doc.size();
      const uint32_t r = rng.Below(40);
      if (r == 0) Add(doc, {0x2B, 0xD1, 0x02, 0x8A});  // bold on
      if (r == 1) Add(doc, {0x2B, 0xD4, 0x04, 0x0A, 0x00, 0x01});  // underline on
      Word(doc, rng, column == 0 && line == 0);
      if (r == 0) Add(doc, {0x2B, 0xD1, 0x02, 0x8E});
      if (r == 1) Add(doc, {0x2B, 0xD4, 0x02, 0x0E});
      if (r == 2) Add(doc, {0x09, Ebcdic('1'), 0x38});  // a footnote mark
      if (r == 3) doc.push_back(0x6B);  // comma
      if (r == 4) doc.push_back(0x41);  // required space
      column += doc.size() - before + 1;
      doc.push_back(0x40);
    }
    doc.back() = 0x4B;  // a full stop ends the line
    doc.push_back(0x0D);
  }
  if (justified) Add(doc, {0x2B, 0xD2, 0x04, 0x0D, 0x00, 0x64});
  doc.push_back(0x06);
}

void CharacterHeavy(Bytes& doc, Random& rng) {
  for (int i = 0; i < 12; ++i) {
    Word(doc, rng, false);
    doc.push_back(0x40);
  }
  doc.push_back(0x0D);
}

void ControlHeavy(Bytes& doc, Random& rng) {
  static const std::array<std::initializer_list<uint8_t>, 16> kControls = {{
      {0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x00, 0x90, 0x00},
      {0x2B, 0xD1, 0x02, 0x8A},
      {0x2B, 0xD1, 0x02, 0x8E},
      {0x2B, 0xD4, 0x04, 0x0A, 0x00, 0x01},
      {0x2B, 0xD4, 0x02, 0x0E},
      {0x2B, 0xD4, 0x02, 0x72},
      {0x2B, 0xD4, 0x02, 0x76},
      {0x2B, 0xD2, 0x03, 0x09, 0x02},
      {0x2B, 0xD2, 0x04, 0x15, 0x00, 0xF0},
      {0x2B, 0xD2, 0x04, 0x0D, 0x01, 0x64},
      {0x2B, 0xD2, 0x04, 0x0D, 0x00, 0x64},
      {0x2B, 0xD2, 0x06, 0x11, 0x00, 0x00, 0x00, 0x00},
      {0x2B, 0xD1, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00},
      {0x2B, 0xD9, 0x02, 0x88},
      {0x2B, 0xC0, 0x05, 0x01, 0x01, 0x02, 0x03},
      {0x2B, 0xD1, 0x02, 0x15},
  }};
  for (int i = 0; i < 8; ++i) {
    Add(doc, kControls[rng.Below(kControls.size())]);
    for (uint32_t n = 1 + rng.Below(4); n > 0; --n) doc.push_back(Ebcdic(kLetters[rng.Below(20)]));
  }
  doc.push_back(0x0D);
}

void BlankRun(Bytes& doc, Random& rng) {
  for (uint32_t n = 1000 + rng.Below(4000); n > 0; --n) doc.push_back(n % 7 ? 0x40 : 0x05);
  doc.push_back(0xC1);
}

// Lengths 0 and 1, of a control without a function and of one that skips
// by its length: each swallows almost 64 KiB.
void ShortLength(Bytes& doc, Random& rng) {
  const auto length = static_cast<uint8_t>(rng.Below(2));
  if (rng.Below(2) == 0)
    Add(doc, {0x2B, 0xC0, length, 0x01});
  else
    Add(doc, {0x2B, 0xD1, length, 0x8A});
  Add(doc, {0xC1, 0x0D});
}

void Hostile(Bytes& doc, Random& rng) {
  switch (rng.Below(5)) {
    case 0:  // a long run of blanks and tabs
      BlankRun(doc, rng);
      break;
    case 1:  // lengths 0 and 1: each swallows almost 64 KiB
      Add(doc, {0x2B, 0xC0, static_cast<uint8_t>(rng.Below(2)), 0x01});
      break;
    default:  // a full tab-stop list, then short lines the host stops at
      TabStops(doc, rng, 40);
      for (int line = 0; line < 4; ++line) Add(doc, {0x05, 0xC1, 0x39, 0xC2, 0x0D});
      break;
  }
}

// Every read restores the list: from 2 KiB on, with the default buffer, it
// lies outside the buffer, and each line costs a seek back and a seek ahead.
void TabLists(Bytes& doc, Random& rng) {
  TabStops(doc, rng, 40);
  for (int line = 0; line < 1000; ++line) Add(doc, {0x05, 0xC1, 0x39, 0xC2, 0x0D});
}

}  // namespace

const char* KindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kRealistic: return "realistic";
    case DocumentKind::kCharacterHeavy: return "characters";
    case DocumentKind::kControlHeavy: return "controls";
    case DocumentKind::kHostile: return "hostile";
    case DocumentKind::kBlankRuns: return "blank_runs";
    case DocumentKind::kShortLengths: return "short_lengths";
    case DocumentKind::kTabLists: return "tab_lists";
  }
  return "?";
}

bool KindFromName(const std::string& name, DocumentKind* kind) {
  for (DocumentKind k : kAllKinds) {
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> MakeDocument(DocumentKind kind, size_t bytes) {
  Random rng;
  Bytes doc;
  doc.reserve(bytes + 70000);
  while (doc.size() < bytes) {
    switch (kind) {
      case DocumentKind::kRealistic: Realistic(doc, rng); break;
      case DocumentKind::kCharacterHeavy: CharacterHeavy(doc, rng); break;
      case DocumentKind::kControlHeavy: ControlHeavy(doc, rng); break;
      case DocumentKind::kHostile: Hostile(doc, rng); break;
      case DocumentKind::kBlankRuns:
        TabStops(doc, rng, 40);
        BlankRun(doc, rng);
        break;
      case DocumentKind::kShortLengths: ShortLength(doc, rng); break;
      case DocumentKind::kTabLists: TabLists(doc, rng); break;
    }
  }
  doc.resize(bytes);
  return doc;
}

}  // namespace dcafft::bench
