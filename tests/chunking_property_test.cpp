// Reading in chunks, with saves and resumes at random line ends, gives
// a host what one straight read gives: the same characters, marks and
// breaks, with the same tab stops, attributes, font and spacing in force at
// each of them.  Only what every read resets (alignment, indents, a script
// shift) and the announcements may differ.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/test_host.h"

using testhost::Calls;
using testhost::Session;

namespace {

// Well-formed and broken pieces of documents, drawn at random.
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
    switch (pick(12)) {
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
      default: doc.push_back(0x0D); doc.push_back(0xC1); break;
    }
  }
  return doc;
}

// Each character, mark and break, with the formatting in force at it.
std::vector<std::string> InForce(const Calls& calls) {
  std::vector<std::string> seen;
  std::string stops, pendingStops;
  std::map<std::string, std::string> attributes;
  std::string font, size, spacing;
  for (const std::string& call : calls) {
    const auto is = [&](const char* prefix) { return call.rfind(prefix, 0) == 0; };
    if (call == "Read") {
      attributes.clear();  // the attributes on are announced again
    } else if (is("Format(21,")) {
      pendingStops.clear();
    } else if (is("TabStop(")) {
      pendingStops += call;
    } else if (is("Format(23,")) {
      stops = pendingStops;
    } else if (is("Format(8,2,") || is("Format(8,4,") || is("Format(8,12,")) {
      const std::string code = call.substr(0, call.find(',', 9));
      if (call.find(",1,0)") != std::string::npos)
        attributes[code] = call;
      else
        attributes.erase(code);
    } else if (is("FontId(")) {
      font = call;
    } else if (is("FontSize(")) {
      size = call;
    } else if (is("Spacing(")) {
      spacing = call;
    } else if (is("Char(") || is("Special(") || is("Break(")) {
      std::string state = call + " " + stops + " " + font + size + spacing;
      for (const auto& [name, value] : attributes) state += value;
      seen.push_back(state);
    }
  }
  return seen;
}

// Reads doc stopping at random line ends; at each stop it either goes
// on in the same instance or saves, and resumes in a new one.
Calls ChunkedCalls(const std::vector<uint8_t>& doc, std::mt19937& rng) {
  Calls all;
  uint8_t block[VW_PROC_DATA_SIZE];
  auto session = std::make_unique<Session>(doc);
  session->Begin();
  for (int guard = 0; guard < 100000; ++guard) {
    session->recorder.breakAnswer = [&rng](int) { return uint16_t(rng() % 3 == 0 ? 1 : 0); };
    const int16_t status = session->Read();
    if (status == -1) break;
    if (rng() % 2 == 0) continue;
    VwStreamTell(session->local, session->proc);
    VwGetData(block, session->proc);
    all.insert(all.end(), session->recorder.calls.begin(), session->recorder.calls.end());
    session = std::make_unique<Session>(doc);
    session->file.maxRead = static_cast<uint32_t>(rng() % 4);
    VwSetData(block, session->proc);
    EXPECT_EQ(VwStreamSeek(session->local, session->proc), 0);
  }
  all.insert(all.end(), session->recorder.calls.begin(), session->recorder.calls.end());
  return all;
}

}  // namespace

TEST(Chunking, RandomDocumentsReadInChunksMatchAStraightRead) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    const std::vector<uint8_t> doc = RandomDocument(rng);
    Session straight(doc);
    straight.Begin();
    straight.ReadAll();
    const auto expected = InForce(straight.recorder.calls);
    const auto chunked = InForce(ChunkedCalls(doc, rng));
    ASSERT_EQ(chunked.size(), expected.size()) << "round " << round;
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(chunked[i], expected[i]) << "round " << round << ", call " << i;
  }
}
