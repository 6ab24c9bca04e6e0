// Converting a run's inputs through the conversion library: each to a file
// of its own (written whole, synchronised once at the end), or one after
// the other to standard output, in the order given, however many convert
// at once.
#pragma once

#include <vector>

#include "command/inputs.h"
#include "command/options.h"

namespace dcafft::command {

// Converts every input; the exit status (kAllConverted unless something
// failed, or failed already, as *failed of GatherInputs says).
int ConvertAll(const Options& options, std::vector<Input> inputs, bool failed);

}  // namespace dcafft::command
