// What an archive files about a document beside identify's verdict and
// info's counts: the format's name and MIME type, the file's size, date
// and checksum, whether it is well formed, and the tool that said so.
// identify --json and info share it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analyze/identify.h"
#include "analyze/well_formed.h"
#include "system/times.h"

namespace dcafft::host {

// The format as identify names it, and our own MIME type for it (no
// registered one exists).
inline constexpr const char* kFormatName = "IBM DCA Final-Form Text";
inline constexpr const char* kMimeType = "application/x-dca-fft";

struct FileRecord {
  int64_t size = -1;       // the document's bytes; -1 unknown
  std::string mtime;       // modification time, RFC 3339 in UTC; empty for a document with no file of its own
  std::string sha256;      // of the document's bytes, hex; empty where this build has no digest
  bool checked = false;    // the well-formedness pass ran (Final-Form Text only)
  WellFormedness wellFormedness;
  std::string tool;        // "dcafft 0.1.0"
};

// Adds format and mimeType: null unless the verdict is Final-Form Text.
void AddFormat(nlohmann::ordered_json& j, Verdict verdict);
// Adds mtime, sha256, wellFormed, findingCount and findings (null, null
// and [] when not checked), tool; size too when withSize.
void AddFileRecord(nlohmann::ordered_json& j, const FileRecord& record, bool withSize);

}  // namespace dcafft::host
