/*
 * Turns an identification into a JSON object and its confidence into text. IdentificationJson
 * nests the object that EvidenceJson builds, both round their fractions through Rounded, and the
 * ordered type keeps the keys in the order written.
 */
#include "host/identify_json.h"

#include <cmath>
#include <cstdio>

namespace dcafft::host {
namespace {

// Gives the nearest multiple of unit, halves away from zero: 0.87654 with unit 0.001 becomes
// 0.877.
double Rounded(double x, double unit) { return std::round(x / unit) * unit; }

nlohmann::ordered_json EvidenceJson(const Evidence& e) {
  return {{"bytes", e.bytes},
          {"validShare", Rounded(e.validShare(), 0.0001)},
          {"textShare", Rounded(e.textShare(), 0.0001)},
          {"controls", e.envelopes},
          {"wellFormedControls", e.wellFormed},
          {"wellFormedShare", Rounded(e.wellFormedShare(), 0.0001)},
          {"lineEnds", e.lineEnds},
          {"bytesPerLine", Rounded(e.bytesPerLine(), 0.1)},
          {"asciiLineFeeds", e.asciiLineFeeds},
          {"codePage", e.codePage}};
}

}  // namespace

nlohmann::ordered_json IdentificationJson(const std::string& path, const Identification& id) {
  return {{"path", path},
          {"verdict", VerdictToken(id.verdict)},
          {"confidence", Rounded(id.confidence, 0.001)},
          {"evidence", EvidenceJson(id.evidence)}};
}

std::string ConfidenceText(double confidence) {
  char text[16];
  // Rounds too, so 0.996 prints as 1.00.
  std::snprintf(text, sizeof text, "%.2f", confidence);
  return text;
}

}  // namespace dcafft::host
