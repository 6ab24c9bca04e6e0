// The command line of dcafft.
#pragma once

#include <string>
#include <vector>

#include "render/paper.h"

namespace dcafft::command {

using host::PageSetup;

enum class Command { kConvert, kIdentify, kInfo, kListCodePages, kVersion };

enum ExitCode { kAllConverted = 0, kSomeFailed = 1, kUsageError = 2 };

// The read buffer the converter asks the module for when --buffer-kb is not
// given: large enough that reading costs a system call per 64 KiB.
constexpr long kDefaultBufferKb = 64;

struct Options {
  Command command = Command::kConvert;
  std::string format = "text";  // one of dcafft_formats()
  PageSetup setup;              // html, pdf, png, odt, docx: paper, margin (png: dpi)
  std::string codepage;         // empty: the default
  std::string language;         // --lang; empty: the code page's
  bool reflow = false;          // --reflow, or --width: text one paragraph a line
  unsigned width = 0;           // --width; 0: not wrapped
  std::string output;           // -o: a file, "-" or an existing directory
  std::string outdir;           // -d, --outdir: created when missing
  bool recursive = false;       // -r
  std::vector<std::string> includes;  // --include GLOB
  std::string filesFrom;        // --files-from FILE
  bool nulSeparated = false;    // -0
  long jobs = 0;                // 0: the number of cores
  std::string report;           // --report FILE
  bool ignoreCase = false;      // --ignore-case: --include without regard to case
  std::string base;             // --base: what listed and walked paths are mirrored below
  bool skipExisting = false;
  bool overwrite = false;       // replace existing outputs (never an input)
  bool dryRun = false;          // write nothing; say what would be written
  bool preserveTimes = false;   // each output gets its input's modification time
  bool quiet = false;           // no summary line
  bool strict = false;
  bool json = false;            // identify --json
  long bufferKb = 0;            // 0: kDefaultBufferKb
  std::string modulePath;
  std::vector<std::string> files;
};

// Parses argv; prints --help and exits, or reports a usage error and exits
// with kUsageError.
Options ParseOptions(int argc, char** argv);

[[noreturn]] void UsageError(const std::string& message);

}  // namespace dcafft::command
