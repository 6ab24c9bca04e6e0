// The command's inputs as documents of the conversion library.
#pragma once

#include <dcafft/convert.h>

#include <dcafft/convert.hpp>
#include <string>

namespace dcafft::command {

using dcafft::Document;

// Opens path, or standard input for "-", with the module at modulePath
// (empty: the one installed beside the library).  No handle (false) with
// the reason in *reason when it cannot be opened.
Document OpenDocument(const std::string& path, const std::string& modulePath, std::string* reason);

// What identify says, as people read it: "Final-Form Text (confidence 0.97)".
std::string VerdictText(int verdict, double confidence);

// A name as messages show it: as it is, or quoted for a shell when it
// holds control characters or bytes that are not UTF-8.
std::string ShownName(const std::string& path);

// A line of standard error: "dcafft: PATH: REASON", PATH as ShownName.
std::string Line(const std::string& path, const std::string& reason);

}  // namespace dcafft::command
