#include "tests/random_document.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace testhost {
namespace {

// The handled controls, with the parameter bytes each reads before it
// skips the rest.
struct Handled {
  uint8_t controlClass, type, layout;
};
constexpr Handled kHandled[] = {
    {0xD1, 0x01, 4}, {0xD1, 0x05, 5}, {0xD1, 0x15, 0}, {0xD1, 0x75, 4}, {0xD1, 0x8A, 0},
    {0xD1, 0x8E, 0}, {0xD2, 0x01, 1}, {0xD2, 0x09, 1}, {0xD2, 0x0D, 2}, {0xD2, 0x11, 4},
    {0xD2, 0x15, 2}, {0xD4, 0x0A, 2}, {0xD4, 0x0E, 0}, {0xD4, 0x47, 0}, {0xD4, 0x72, 0},
    {0xD4, 0x76, 0}, {0xD9, 0x88, 0}, {0xD9, 0x89, 0}, {0xD1, 0x99, 0}, {0xC0, 0x01, 0},
};

// Bytes that show when a control leaks them into the text: characters,
// blanks, tabs, line ends, a backspace, a control prefix.
constexpr std::array<uint8_t, 12> kTelling = {0xC1, 0xC2, 0x86, 0x40, 0x05, 0x0D,
                                              0x15, 0x06, 0x3A, 0x16, 0x2B, 0x0C};

}  // namespace

std::vector<uint8_t> RandomDocument(std::mt19937& rng) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  std::vector<uint8_t> doc;
  const int pieces = pick(120);
  const std::vector<std::vector<uint8_t>> controls = {
      {0x2B, 0xD1, 0x06, 0x01, 0, 0, 0, 0}, {0x2B, 0xD1, 0x07, 0x05, 0, 0x0B, 0, 0x78, 0},
      {0x2B, 0xD1, 0x02, 0x15},             {0x2B, 0xD1, 0x06, 0x75, 1, 2, 3, 4},
      {0x2B, 0xD1, 0x03, 0x8A, 0xC1},       {0x2B, 0xD1, 0x02, 0x8E},
      {0x2B, 0xD2, 0x03, 0x09, 0x03},       {0x2B, 0xD2, 0x04, 0x0D, 0x01, 0x64},
      {0x2B, 0xD2, 0x04, 0x0D, 0x00, 0x64}, {0x2B, 0xD2, 0x06, 0x11, 0, 0, 0, 0},
      {0x2B, 0xD2, 0x04, 0x15, 0x01, 0x68}, {0x2B, 0xD4, 0x04, 0x0A, 0, 1},
      {0x2B, 0xD4, 0x02, 0x0E},             {0x2B, 0xD4, 0x02, 0x47},
      {0x2B, 0xD4, 0x02, 0x72},             {0x2B, 0xD4, 0x02, 0x76},
      {0x2B, 0xD9, 0x02, 0x88},             {0x2B, 0xD9, 0x03, 0x89, 0x40},
      {0x2B, 0xC0, 0x04, 0x01, 0x0D, 0x0D}, {0x2B, 0xD1, 0x02, 0x99},
  };
  for (int i = 0; i < pieces; ++i) {
    switch (pick(16)) {
      case 0: case 1: case 2:  // text
        for (int n = pick(12); n > 0; --n) doc.push_back(static_cast<uint8_t>(0xC1 + pick(9)));
        break;
      case 3: doc.insert(doc.end(), static_cast<size_t>(1 + pick(3)), 0x40); break;
      case 4: doc.push_back(0x05); break;
      case 5: {  // line ends, shifts, indent tabs, marks, backspaces, ignored
        static const uint8_t singles[] = {0x0D, 0x0D, 0x06, 0x0C, 0x15, 0x3A, 0x09, 0x38,
                                          0x39, 0x41, 0x60, 0xCA, 0x16, 0x00, 0x23};
        doc.push_back(singles[pick(sizeof singles)]);
        break;
      }
      case 6: case 7: {
        const auto& control = controls[static_cast<size_t>(pick(static_cast<int>(controls.size())))];
        doc.insert(doc.end(), control.begin(), control.end());
        break;
      }
      case 8: {  // a tab-stop list with random entries
        const int entries = pick(6);
        doc.insert(doc.end(), {0x2B, 0xD2, static_cast<uint8_t>(3 + 3 * entries + pick(2)), 0x01,
                               static_cast<uint8_t>(pick(2))});
        for (int e = 0; e < entries * 3; ++e) doc.push_back(e % 3 == 1 ? 0 : byte());
        break;
      }
      case 9: doc.push_back(0x0D); break;
      case 10: doc.push_back(byte()); break;  // anything at all
      case 11: doc.push_back(0x0D); doc.push_back(0xC1); break;
      case 12: {  // backspaces, often after blanks or tabs
        static const uint8_t backspaces[] = {0x16, 0x1A, 0x36};
        if (pick(2) == 0) doc.insert(doc.end(), static_cast<size_t>(pick(3)), pick(2) ? 0x40 : 0x05);
        doc.push_back(backspaces[pick(3)]);
        break;
      }
      case 13: {  // a handled control at any length, its parameters telling
        const Handled& c = kHandled[pick(static_cast<int>(std::size(kHandled)))];
        static const int extra[] = {-2, -1, 0, 1, 2, 10};
        int length = c.layout + 2 + extra[pick(6)];
        if (pick(4) == 0) length = pick(3);  // 0, 1, 2
        if (length < 0) length = 0;
        doc.insert(doc.end(), {0x2B, c.controlClass, static_cast<uint8_t>(length), c.type});
        for (int p = 0; p < length - 2; ++p) doc.push_back(kTelling[static_cast<size_t>(pick(12))]);
        break;
      }
      case 14: {  // a declared code page, sometimes with more after it
        const uint8_t length = static_cast<uint8_t>(pick(3) == 0 ? 6 + pick(4) : 6);
        doc.insert(doc.end(), {0x2B, 0xD1, length, 0x01, byte(), byte(), byte(), byte()});
        for (int p = 6; p < length; ++p) doc.push_back(kTelling[static_cast<size_t>(pick(12))]);
        break;
      }
      default: {
        if (pick(8) == 0) {  // a run of blanks longer than the module holds
          doc.insert(doc.end(), static_cast<size_t>(500 + pick(600)), 0x40);
          break;
        }
        // A tab-stop list cut inside an entry, or longer than forty stops.
        const int entries = pick(4) == 0 ? 38 + pick(8) : pick(5);
        const int length = std::min(255, 3 + 3 * entries + pick(3));
        doc.insert(doc.end(), {0x2B, 0xD2, static_cast<uint8_t>(length), 0x01,
                               static_cast<uint8_t>(pick(2))});
        for (int p = 0; p < length - 3; ++p) doc.push_back(p % 3 == 1 ? 0 : kTelling[static_cast<size_t>(pick(12))]);
        break;
      }
    }
  }
  return doc;
}

}  // namespace testhost
