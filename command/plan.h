// Where each input's output goes.  Two inputs that would give one output
// both keep their whole names (invoice.fft.txt, invoice.FFT.txt); those
// that still clash fail, each named, and the others are not held up.
#pragma once

#include <vector>

#include "command/job.h"
#include "command/options.h"

namespace dcafft::command {

// *folder: the output folder of the run (-d, or -o naming a folder), empty
// for none.
std::vector<Job> PlanJobs(const Options& options, std::vector<Input> inputs, std::filesystem::path* folder);

}  // namespace dcafft::command
