// identify's verdict as the JSON object `dcafft identify --json` prints.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/identify.h"

namespace dcafft::host {

nlohmann::ordered_json IdentificationJson(const std::string& path, const Identification& id);

// "0.87": the confidence as identify prints it.
std::string ConfidenceText(double confidence);

}  // namespace dcafft::host
