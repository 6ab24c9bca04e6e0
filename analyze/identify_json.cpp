#include "analyze/identify_json.h"

#include <cmath>
#include <cstdio>

#include "system/file_names.h"

namespace dcafft::host {
namespace {

// To the given decimals, and so printed with no more: scaling up by a power
// of ten and back gives the double nearest the decimal, where rounding to a
// multiple of 0.0001 gave 0.9710000000000001.
double Rounded(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

nlohmann::ordered_json EvidenceJson(const Evidence& e) {
  return {{"bytes", e.bytes},
          {"validShare", Rounded(e.validShare(), 4)},
          {"textShare", Rounded(e.textShare(), 4)},
          {"controls", e.envelopes},
          {"wellFormedControls", e.wellFormed},
          {"wellFormedShare", Rounded(e.wellFormedShare(), 4)},
          {"lineEnds", e.lineEnds},
          {"bytesPerLine", Rounded(e.bytesPerLine(), 1)},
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

nlohmann::ordered_json IdentificationJson(const std::string& path, const Identification& id,
                                          const FileRecord& record) {
  nlohmann::ordered_json j;
  AddPath(j, path);
  j["verdict"] = VerdictName(id.verdict);
  j["confidence"] = RoundedConfidence(id.confidence);
  j["evidence"] = EvidenceJson(id.evidence);
  AddFormat(j, id.verdict);
  AddFileRecord(j, record, true);
  return j;
}

std::string ConfidenceText(double confidence) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", confidence);
  return text;
}

}  // namespace dcafft::host
