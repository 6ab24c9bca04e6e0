#include "analyze/identify_json.h"

#include <cmath>
#include <cstdio>

#include "system/file_names.h"

namespace dcafft::host {
namespace {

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
          {"codePage", e.codePage},
          {"declaredCodePage", e.declaredCodePage != 0 ? nlohmann::ordered_json(e.declaredCodePage)
                                                        : nlohmann::ordered_json(nullptr)}};
}

}  // namespace

void AddPath(nlohmann::ordered_json& j, const std::string& path) {
  j["path"] = Utf8Display(path);
  if (!IsUtf8(path)) j["pathBytes"] = Base64(path);
}

nlohmann::ordered_json IdentificationJson(const std::string& path, const Identification& id) {
  nlohmann::ordered_json j;
  AddPath(j, path);
  j["verdict"] = VerdictName(id.verdict);
  // Not RoundedConfidence: this prints 0.943 as 0.9430000000000001, and
  // identify --json keeps printing what it has printed.
  j["confidence"] = Rounded(id.confidence, 0.001);
  j["evidence"] = EvidenceJson(id.evidence);
  return j;
}

std::string ConfidenceText(double confidence) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", confidence);
  return text;
}

}  // namespace dcafft::host
