// dcafft: converts Final-Form Text documents to text, HTML, PDF, PNG or a
// call trace, tells what a file is (identify) and what is in it (info):
// the conversion library's command line.
#include <dcafft/convert.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "command/batch.h"
#include "command/document.h"
#include "command/inputs.h"
#include "command/options.h"
#include "command/signals.h"

using namespace dcafft::command;

namespace {

// The status of a command that printed to standard output: a failed write
// of what is still buffered fails it.
int PrintedStatus(bool ok) {
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "dcafft: standard output: cannot write: %s\n", std::strerror(errno));
    return kSomeFailed;
  }
  return ok ? kAllConverted : kSomeFailed;
}

// Opens an input; no handle, with the reason printed, when it cannot be.
Document OpenOrSay(const Options& options, const Input& input) {
  std::string reason;
  Document doc = OpenDocument(input.path, options.modulePath, &reason);
  if (!doc) std::fprintf(stderr, "%s\n", Line(input.path, reason).c_str());
  return doc;
}

void SayFailure(const Input& input, const dcafft_doc* doc) {
  std::fprintf(stderr, "%s\n", Line(input.path, dcafft_errmsg(doc)).c_str());
}

// What a walk found that identify and info do not read: special files
// (said, not failed) and what could not be read (failed).
bool Unread(const Input& input, bool* failed) {
  if (input.early == Outcome::kPending) return false;
  std::fprintf(stderr, "%s\n", Line(input.path, input.reason).c_str());
  if (input.early == Outcome::kFailed) *failed = true;
  return true;
}

// Each line goes out whole as soon as it is known, so that a run that is
// stopped keeps what it printed.
void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int IdentifyCommand(const Options& options, const std::vector<Input>& inputs, bool failed) {
  bool allFinalForm = !failed;
  for (const Input& input : inputs) {
    bool unreadable = false;
    if (Unread(input, &unreadable)) {
      allFinalForm = false;
      continue;
    }
    const Document doc = OpenOrSay(options, input);
    int verdict = DCAFFT_EMPTY;
    double confidence = 0;
    if (!doc || dcafft_identify(doc.get(), &verdict, &confidence) != DCAFFT_OK) {
      if (doc) SayFailure(input, doc.get());
      allFinalForm = false;
      continue;
    }
    allFinalForm = allFinalForm && verdict == DCAFFT_FINAL_FORM_TEXT;
    char* json = nullptr;
    if (!options.json) {
      PrintLine(ShownName(input.path) + ": " + VerdictText(verdict, confidence));
    } else if (dcafft_identify_json(doc.get(), &json) == DCAFFT_OK) {
      PrintLine(json);
    } else {
      SayFailure(input, doc.get());
      allFinalForm = false;
    }
    dcafft_free(json);
  }
  return PrintedStatus(allFinalForm);
}

int InfoCommand(const Options& options, const std::vector<Input>& inputs, bool failed) {
  bool ok = !failed;
  for (const Input& input : inputs) {
    bool unreadable = false;
    if (Unread(input, &unreadable)) {
      ok = ok && !unreadable;
      continue;
    }
    const Document doc = OpenOrSay(options, input);
    char* json = nullptr;
    if (!doc || dcafft_info_json(doc.get(), &json) != DCAFFT_OK) {
      if (doc) SayFailure(input, doc.get());
      ok = false;
      continue;
    }
    PrintLine(json);
    dcafft_free(json);
  }
  return PrintedStatus(ok);
}

int ListCodePages() {
  const char* const* pages = dcafft_codepages();
  if (pages == nullptr) {
    std::fprintf(stderr, "dcafft: out of memory\n");
    return kSomeFailed;
  }
  for (; *pages != nullptr; ++pages) {
    std::string line = *pages;
    const char* const* aliases = dcafft_codepage_aliases(*pages);
    for (size_t i = 0; aliases != nullptr && aliases[i] != nullptr; ++i) line += (i == 0 ? ": " : ", ") + std::string(aliases[i]);
    std::printf("%s\n", line.c_str());
  }
  return PrintedStatus(true);
}

int Run(int argc, char** argv) {
  StartSignalCleanup();
  const Options options = ParseOptions(argc, argv);
  if (options.command == Command::kListCodePages) return ListCodePages();

  // An empty document tried first loads the module, so that a missing one
  // fails once, not once per input.
  Document trial;
  if (options.command != Command::kIdentify) {
    std::string build;
    try {
      trial = Document::OpenMemory(nullptr, 0, options.modulePath.empty() ? nullptr : options.modulePath.c_str());
      build = dcafft_module_build(trial.get());
    } catch (const dcafft::Error& e) {
      std::fprintf(stderr, "dcafft: %s\n", e.what());
      return kSomeFailed;
    }
    if (build.empty()) {
      std::fprintf(stderr, "dcafft: %s\n", dcafft_errmsg(trial.get()));
      return kSomeFailed;
    }
    if (options.command == Command::kVersion) {
      std::printf("dcafft %s, module built %s\n", dcafft_version(), build.c_str());
      return PrintedStatus(true);
    }
  }
  if (options.command == Command::kConvert && !options.codepage.empty()) {
    char* why = nullptr;
    if (dcafft_check_codepage(options.codepage.c_str(), &why) == DCAFFT_ERR_CODEPAGE) UsageError(why);
    dcafft_free(why);
  }
  bool failed = false;
  std::vector<Input> inputs = GatherInputs(options, &failed);
  switch (options.command) {
    case Command::kIdentify: return IdentifyCommand(options, inputs, failed);
    case Command::kInfo: return InfoCommand(options, inputs, failed);
    default: return ConvertAll(options, std::move(inputs), failed);
  }
}

}  // namespace

// Memory that runs out, or a thread that cannot be started, ends the run
// as a failure with a message: what was being written is removed.
int main(int argc, char** argv) {
  try {
    const int status = Run(argc, argv);
    // Every conversion is over and its threads joined: what the library
    // keeps for the process goes, so that a leak checker (valgrind, the
    // sanitizers' builds) sees the process end holding nothing.
    dcafft_release_caches();
    return status;
  } catch (const std::bad_alloc&) {
    dcafft_abandon_outputs();
    std::fputs("dcafft: out of memory\n", stderr);
  } catch (const std::system_error& e) {  // a thread the system would not start
    dcafft_abandon_outputs();
    std::fprintf(stderr, "dcafft: cannot start a thread: %s\n", e.what());
  }
  return kSomeFailed;
}
