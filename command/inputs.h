// The inputs of a run: the FILE arguments, the names read by --files-from,
// and with -r the files found under directories.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "command/options.h"

namespace dcafft::command {

struct Input {
  std::string path;                // as given or found
  std::filesystem::path relative;  // where its output goes under an output directory
};

// Gathers the inputs; problems with a directory or the list (a walk that
// cannot read a directory, a list that cannot be read) are reported on
// standard error and set *failed.
std::vector<Input> GatherInputs(const Options& options, bool* failed);

}  // namespace dcafft::command
