#include "command/plan.h"

#include <dcafft/convert.h>

#include <unordered_map>

namespace fs = std::filesystem;

namespace dcafft::command {
namespace {

fs::path TargetOf(const fs::path& dir, const Input& input, const std::string& extension, bool fullName) {
  std::string name = fullName ? input.relative.filename().string() : input.relative.stem().string();
  if (name.empty()) name = "document";
  return (dir / input.relative.parent_path() / (name + extension)).lexically_normal();
}

// The output folder of the run (-d, or -o naming a folder), empty for
// none; a usage error for -o FILE with several inputs.
fs::path OutputFolder(const Options& options, size_t inputs) {
  if (!options.outdir.empty()) return options.outdir;
  std::error_code error;
  if (options.output.empty() || options.output == "-") return {};
  if (fs::is_directory(options.output, error)) return options.output;
  if (inputs != 1) UsageError("-o FILE takes one input; -d DIR writes several");
  return {};
}

}  // namespace

std::vector<Job> PlanJobs(const Options& options, std::vector<Input> inputs, fs::path* folder) {
  size_t converting = 0;
  for (const Input& input : inputs) converting += input.early == Outcome::kPending;
  const fs::path dir = *folder = OutputFolder(options, converting);
  std::vector<Job> jobs(inputs.size());
  for (size_t i = 0; i < jobs.size(); ++i) jobs[i].input = std::move(inputs[i]);
  if (dir.empty()) {
    if (!options.output.empty() && options.output != "-")
      for (Job& job : jobs)
        if (job.input.early == Outcome::kPending) job.target = options.output;
    return jobs;
  }
  const std::string extension = dcafft_format_extension(options.format.c_str());
  // Round one: every name less its extension; round two: the whole name
  // for each that clashed.  Targets are normal, so that two name one file
  // exactly when their strings are equal.
  using Targets = std::unordered_map<fs::path::string_type, std::vector<size_t>>;
  const auto place = [&](bool onlyClashed, Targets* targets) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      Job& job = jobs[i];
      if (job.input.early != Outcome::kPending) continue;
      if (onlyClashed && job.fullName) job.target = TargetOf(dir, job.input, extension, true);
      else if (!onlyClashed) job.target = TargetOf(dir, job.input, extension, false);
      (*targets)[job.target.native()].push_back(i);
    }
  };
  Targets targets;
  place(false, &targets);
  bool clashed = false;
  for (const auto& [target, users] : targets)
    if (users.size() > 1)
      for (size_t i : users) jobs[i].fullName = clashed = true;
  if (!clashed) return jobs;
  targets.clear();
  place(true, &targets);
  for (const auto& [target, users] : targets) {
    if (users.size() < 2) continue;
    for (size_t i : users) {
      Job& job = jobs[i];
      const Job& other = jobs[users[i == users[0] ? 1 : 0]];
      job.outcome = Outcome::kFailed;
      job.reason = "would be written to " + job.target.string() + " as well as by " + other.input.path;
    }
  }
  return jobs;
}

}  // namespace dcafft::command
