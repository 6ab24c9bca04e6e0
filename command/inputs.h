// The inputs of a run: the FILE arguments, the names read by --files-from,
// and with -r everything found under folders, each with where its output
// goes below an output folder.  What a walk finds that is not to be
// converted (special files, what cannot be read, second paths to one file,
// what is not Final-Form Text) is an input too, its outcome decided here,
// so that the report accounts for every file found.
#pragma once

#include <vector>

#include "command/job.h"
#include "command/options.h"

namespace dcafft::command {

// Gathers the inputs; a list that cannot be read is reported on standard
// error and sets *failed.
std::vector<Input> GatherInputs(const Options& options, bool* failed);

}  // namespace dcafft::command
