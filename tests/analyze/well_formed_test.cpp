// The well-formedness check (analyze/well_formed.*): a table of malformed
// documents, each with the findings it must give and where, fed whole and
// in pieces of every size up to 7 (the pass must not depend on where the
// reads end); the samples, which must give none; a hostile document whose
// millions of faults are counted and listed only to the bound; and
// identify's verdict on a short document made mostly of controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analyze/identify.h"
#include "analyze/well_formed.h"

namespace {

using dcafft::host::Finding;
using dcafft::host::WellFormedCheck;
using dcafft::host::WellFormedness;

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

WellFormedness Check(const std::vector<uint8_t>& bytes, size_t piece) {
  WellFormedCheck check;
  for (size_t at = 0; at < bytes.size(); at += piece)
    check.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
  check.Finish();
  return check.result();
}

std::vector<std::pair<std::string, uint64_t>> KindsAndOffsets(const WellFormedness& w) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const Finding& f : w.findings) out.emplace_back(f.kind, f.offset);
  return out;
}

struct Case {
  const char* hex;
  const char* what;
  std::vector<std::pair<std::string, uint64_t>> findings;  // kind, offset
};

// Text is C1 C2 C3 ("ABC" in code page 037).
const Case kCases[] = {
    {"C1 C2 2B D2 09 01 00 01 00 0B", "a tab-stop control cut short by the end",
     {{"control-cut-short", 2}}},
    {"C1 2B", "the end right after a control prefix", {{"control-cut-short", 1}}},
    {"C1 2B D1", "the end before a control's length", {{"control-cut-short", 1}}},
    {"C1 2B D1 04", "the end before a control's type", {{"control-cut-short", 1}}},
    {"2B D1 04 05 00 01 C1", "a font control too short for its five parameter bytes",
     {{"length-too-short", 0}}},
    {"C1 2B D1 00 8A C2 2B D1 02 8E", "a length of 0", {{"length-too-short", 1}}},
    {"C1 2B D4 01 0E C2", "a length of 1", {{"length-too-short", 1}}},
    {"2B D2 06 01 00 01 FF FF C1", "a tab stop left of the margin, in columns: -288 twips",
     {{"tab-stop-outside-page", 5}}},
    {"2B D2 09 01 00 01 00 0B 01 FE FF C1", "the second of two stops at -37152 twips",
     {{"tab-stop-outside-page", 8}}},
    {"2B D2 06 01 01 00 7D 01 C1", "a tab stop past the widest page, in twips",
     {{"tab-stop-outside-page", 5}}},
    {"2B D2 07 01 00 01 00 0B 00 C1", "a tab-stop list with a byte over", {{"tab-stop-list-uneven", 0}}},
    {"C1 2B 40 02 01 C2", "a control prefix with no control class", {{"no-control-class", 1}}},
    {"C1 09 C2 C3", "a superscript shift never closed", {{"shift-not-closed", 1}}},
    {"C1 38 C2 38 C3", "a second subscript shift changes nothing: still open", {{"shift-not-closed", 1}}},
    {"2B D1 02 8A C1", "bold switched on and never off", {{"attribute-not-closed", 0}}},
    {"C1 2B D4 04 0A 00 01 C2 2B D4 04 0A 00 01", "underline on twice: the first is reported",
     {{"attribute-not-closed", 1}}},
    {"2B D1 03 05 00 C1 2B D2 06 01 00 01 80 00", "two faults, each at its control",
     {{"length-too-short", 0}, {"tab-stop-outside-page", 11}}},
    // Well formed: each must give nothing.
    {"C1 09 C2 0D C3", "a shift closed by the line end", {}},
    {"C1 09 C2 38 C3", "a shift closed by the other kind", {}},
    {"2B D1 02 8A C1 2B D1 02 8E 0D", "bold on and off", {}},
    {"2B D2 09 01 00 01 00 0B 03 00 51 C1 0D", "two stops on the page", {}},
    {"2B D1 04 8A 00 00 C1 2B D1 02 8E", "a control longer than its function needs", {}},
    {"2B C0 05 01 01 02 03 C1", "an unknown control, skipped by its length", {}},
    {"", "an empty document", {}},
};

TEST(WellFormed, EachMalformedDocumentGivesItsFindingAtItsOffset) {
  for (const Case& c : kCases) {
    const std::vector<uint8_t> bytes = FromHex(c.hex);
    for (size_t piece : {bytes.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{7}}) {
      const WellFormedness w = Check(bytes, piece);
      EXPECT_EQ(KindsAndOffsets(w), c.findings) << c.what << " (" << c.hex << "), pieces of " << piece;
      EXPECT_EQ(w.findingCount, c.findings.size()) << c.what;
      EXPECT_EQ(w.wellFormed(), c.findings.empty()) << c.what;
    }
  }
}

TEST(WellFormed, FindingsSayTheValuesFound) {
  const WellFormedness w = Check(FromHex("2B D2 09 01 00 01 00 0B 01 FE FF C1"), 64);
  ASSERT_EQ(w.findings.size(), 1u);
  EXPECT_EQ(w.findings[0].message, "tab stop 2 at -37152 twips, outside the page (0 to 31680)");
  const WellFormedness cut = Check(FromHex("C1 C2 2B D2 09 01 00 01 00 0B"), 64);
  ASSERT_EQ(cut.findings.size(), 1u);
  EXPECT_EQ(cut.findings[0].message, "the file ends 3 bytes short of the end of control D2 01 (length 9)");
}

TEST(WellFormed, StopsPastTheFortyKeptAreOneFinding) {
  std::vector<uint8_t> doc = {0x2B, 0xD2, static_cast<uint8_t>(3 + 3 * 41), 0x01, 0x00};
  for (int i = 0; i < 41; ++i) doc.insert(doc.end(), {0x01, 0x00, static_cast<uint8_t>(6 + i)});
  const WellFormedness w = Check(doc, 5);
  EXPECT_EQ(KindsAndOffsets(w), (std::vector<std::pair<std::string, uint64_t>>{{"too-many-tab-stops", 0}}));
}

TEST(WellFormed, TheSamplesAreWellFormed) {
  for (const char* name : {"memo.fft", "letter.fft", "report.fft"}) {
    std::ifstream in(std::string(DCAFFT_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << name;
    const WellFormedness w = Check(bytes, 4096);
    EXPECT_TRUE(w.wellFormed()) << name << ": " << (w.findings.empty() ? "" : w.findings[0].message);
  }
}

// A hostile document, three million controls of length 0: every fault is
// counted, the list stops at its bound, and the pass goes on to the end.
TEST(WellFormed, MillionsOfFaultsAreCountedAndTheFirstListed) {
  const std::vector<uint8_t> fault = {0x2B, 0xD1, 0x00, 0x8A};
  std::vector<uint8_t> piece;
  for (int i = 0; i < 16384; ++i) piece.insert(piece.end(), fault.begin(), fault.end());
  WellFormedCheck check;
  constexpr uint64_t kPieces = 183;  // 2998272 faults
  for (uint64_t i = 0; i < kPieces; ++i) check.Feed(piece.data(), piece.size());
  const uint8_t cut[] = {0x2B, 0xD2, 0x10};
  check.Feed(cut, sizeof cut);
  check.Finish();
  const WellFormedness& w = check.result();
  EXPECT_EQ(w.findingCount, kPieces * 16384 + 2);  // and the cut control, and bold left on
  ASSERT_EQ(w.findings.size(), dcafft::host::kFindingsListed);
  EXPECT_EQ(w.findings.back().offset, 4 * (dcafft::host::kFindingsListed - 1));
  EXPECT_EQ(w.findings.back().kind, std::string("length-too-short"));
}

// Twelve controls of a fixed layout at lengths 0 and 1, each followed by
// text: 314 bytes, 24 controls.  identify once read the class, length and
// type of such a control as characters and stray bytes, and called the
// document not Final-Form Text with confidence 1.0; the read loop takes
// those three bytes as the control whatever its length.
TEST(Identify, ADocumentOfShortControlsIsFinalFormText) {
  const uint8_t pairs[][2] = {{0xD1, 0x01}, {0xD1, 0x05}, {0xD1, 0x75}, {0xD2, 0x09}, {0xD2, 0x0D}, {0xD2, 0x11},
                              {0xD2, 0x15}, {0xD4, 0x0A}, {0xD1, 0x8A}, {0xD1, 0x8E}, {0xD4, 0x72}, {0xD4, 0x76}};
  const std::string text = "\xA3\x88\x85\x40\xA3\x85\xA7\xA3\x40";  // "the text " in code page 037
  std::string doc;
  for (const auto& pair : pairs)
    for (char length : {'\x00', '\x01'})
      doc += std::string{'\x2B', static_cast<char>(pair[0]), length, static_cast<char>(pair[1])} + text;
  doc += "\x4B\x0D";  // a full stop, a carrier return
  ASSERT_EQ(doc.size(), 314u);
  const dcafft::host::Identification id = dcafft::host::Identify(doc);
  EXPECT_EQ(id.verdict, dcafft::host::Verdict::kFinalFormText) << id.confidence;
  EXPECT_GT(id.confidence, 0.95);
  EXPECT_LT(id.confidence, 1.0);  // 314 bytes are good evidence, not proof
  EXPECT_EQ(id.evidence.envelopes, 24u);
  EXPECT_EQ(id.evidence.wellFormed, 24u);
  EXPECT_EQ(id.evidence.strayBytes, 0u);
}

// Each byte outside an envelope counts as what it is, and a byte inside
// one (here a carrier return, a line feed and a stray among a control's
// parameters) counts as nothing: every count of the evidence, by hand.
TEST(Identify, EveryByteCountsAsItsKindOutsideAnEnvelope) {
  std::string doc = "\xC1\xC2\x40\x81";                 // 4 characters, 3 of them letters
  doc += "\x05\x09\x38\x16\x41\x60\xCA";             // 7 controls that end no line
  doc += "\x0D\x06\x15\x0C\x3A";                     // 5 line ends
  doc += "\x25\x25";                                 // 2 line feeds of EBCDIC text, stray
  doc += "\x01\x3F";                                 // 2 other strays
  doc += std::string("\x2B\xD1\x07\x8A\x0D\x25\x01\x0D\x05", 9);  // length 7: type and 5 parameters skipped
  doc += std::string("\x2B\x01", 2);                  // a prefix of no class: one stray, then a stray 0x01
  const dcafft::host::Evidence e = dcafft::host::Identify(doc).evidence;
  EXPECT_EQ(e.bytes, doc.size());
  EXPECT_EQ(e.characters, 4u);
  EXPECT_EQ(e.controlBytes, 12u);
  EXPECT_EQ(e.lineEnds, 5u);
  EXPECT_EQ(e.asciiLineFeeds, 2u);
  EXPECT_EQ(e.strayBytes, 2u + 2u + 1u + 1u);
  EXPECT_EQ(e.envelopes, 2u);
  EXPECT_EQ(e.wellFormed, 1u);
}

}  // namespace
