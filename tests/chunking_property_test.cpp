// Reading in chunks, with saves and resumes at random line ends, gives
// a host what one straight read gives: the same characters, marks and
// breaks, with the same tab stops, attributes, font and spacing in force at
// each of them.  Only what every read resets (alignment, indents, a script
// shift) and the announcements may differ.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/random_document.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::RandomDocument;
using testhost::Session;

namespace {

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
