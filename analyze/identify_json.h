// identify's verdict as the JSON object `dcafft identify --json` prints.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analyze/identify.h"
#include "analyze/inventory.h"

namespace dcafft::host {

// The verdict and its evidence, then the file's record (inventory.h).
nlohmann::ordered_json IdentificationJson(const std::string& path, const Identification& id,
                                          const FileRecord& record);

// Sets j's "path" to the name as UTF-8 (U+FFFD for each byte that is not)
// and, when the name is not UTF-8, "pathBytes" to its bytes in base64: JSON
// holds text only, and the exact name must still be found again.
void AddPath(nlohmann::ordered_json& j, const std::string& path);

// "0.87": the confidence as identify prints it.
std::string ConfidenceText(double confidence);

}  // namespace dcafft::host
