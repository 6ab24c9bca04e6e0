// One input of a run and what became of it: the unit the walk, the plan,
// the conversion and the report pass along.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command/file_identity.h"
#include "system/output_file.h"

namespace dcafft::command {

// What became of an input, in the order the summary counts them.
enum class Outcome {
  kPending,
  kConverted,
  kSkippedExisting,
  kNotFinalFormText,  // found by a walk, and identify said so
  kDuplicate,         // another path to a file converted under its first path
  kSpecialFile,       // a FIFO, socket or device found by a walk: never opened
  kFailed,
};
constexpr size_t kOutcomes = static_cast<size_t>(Outcome::kFailed) + 1;

// The report's name of an outcome ("skipped-existing"), and the coarse
// status older report readers know ("converted", "skipped", "failed").
const char* OutcomeName(Outcome outcome);
const char* StatusName(Outcome outcome);

struct Input {
  enum class Source { kArgument, kList, kWalk };
  std::string path;                // the bytes as given or found; "-" standard input
  std::filesystem::path relative;  // where its output goes below an output folder
  Source source = Source::kArgument;
  bool viaLink = false;            // a walk reached it through a symbolic link
  FileIdentity identity;           // known for files that could be looked at
  // Decided before any conversion: special files, what cannot be read,
  // duplicates, what a walk found not to be Final-Form Text.
  Outcome early = Outcome::kPending;
  std::string reason;
  std::string duplicateOf;
  int verdict = -1;                // identify's, when it already ran
  double confidence = 0;
};

struct OutputFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;  // empty: not digested
};

struct Job {
  Input input;
  std::filesystem::path target;  // empty: standard output
  bool fullName = false;         // the target keeps the input's whole name, to avoid a clash
  Outcome outcome = Outcome::kPending;
  std::string reason;   // for the report
  std::string message;  // the line for standard error, if any
  std::string codepage;
  unsigned declaredCodePage = 0;  // as the document declares it (273), 0 for none
  uint64_t bytesIn = 0, bytesOut = 0;
  double seconds = 0;
  std::string sha256;   // the input's
  std::vector<OutputFile> outputs;
  std::unique_ptr<host::SpillSink> held;  // converted out of turn for standard output
};

}  // namespace dcafft::command
