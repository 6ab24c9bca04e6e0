/*
 * Writes the shared archive fields into a JSON object the caller has begun, with null for whatever
 * is not known.
 */
#include "analyze/inventory.h"


namespace dcafft::host {

using Json = nlohmann::ordered_json;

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
  // Null says that no check ran, which false would hide.
  j["wellFormed"] = record.checked ? Json(w.wellFormed()) : Json(nullptr);
  j["findingCount"] = record.checked ? Json(w.findingCount) : Json(nullptr);
  auto& findings = j["findings"] = Json::array();
  // The list may be shorter than findingCount, because the check counts on after it stops listing.
  for (const Finding& f : w.findings)
    findings.push_back({{"offset", f.offset}, {"finding", f.kind}, {"message", f.message}});
  j["tool"] = record.tool;
}

}  // namespace dcafft::host
