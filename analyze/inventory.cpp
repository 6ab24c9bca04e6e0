#include "analyze/inventory.h"

#include <cstdio>
#include <ctime>

namespace dcafft::host {

using Json = nlohmann::ordered_json;

std::string Rfc3339(int64_t seconds, long nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanoseconds);
  return text;
}

void AddFormat(Json& j, Verdict verdict) {
  const bool ours = verdict == Verdict::kFinalFormText;
  j["format"] = ours ? Json(kFormatName) : Json(nullptr);
  j["mimeType"] = ours ? Json(kMimeType) : Json(nullptr);
}

void AddFileRecord(Json& j, const FileRecord& record, bool withSize) {
  if (withSize) j["size"] = record.size >= 0 ? Json(record.size) : Json(nullptr);
  j["mtime"] = record.mtime.empty() ? Json(nullptr) : Json(record.mtime);
  j["sha256"] = record.sha256.empty() ? Json(nullptr) : Json(record.sha256);
  const WellFormedness& w = record.wellFormedness;
  j["wellFormed"] = record.checked ? Json(w.wellFormed()) : Json(nullptr);
  j["findingCount"] = record.checked ? Json(w.findingCount) : Json(nullptr);
  auto& findings = j["findings"] = Json::array();
  for (const Finding& f : w.findings)
    findings.push_back({{"offset", f.offset}, {"finding", f.kind}, {"message", f.message}});
  j["tool"] = record.tool;
}

}  // namespace dcafft::host
