// dcafft info: what a document holds, as a digital archive records it when
// it characterises a file.  One JSON object per document.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/file_source.h"
#include "analyze/identify.h"
#include "analyze/inventory.h"
#include "host/module.h"

namespace dcafft::host {

// Describes the document behind source (already identified).  On a read
// failure, or when memory runs out, returns null and says why in *failure.
nlohmann::ordered_json DescribeDocument(const Module& module, FileSource& source, const std::string& path,
                                        const Identification& identification, const FileRecord& record,
                                        Failure* failure);

}  // namespace dcafft::host
