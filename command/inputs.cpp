#include "command/inputs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "command/document.h"
#include "host/os_calls.h"

namespace fs = std::filesystem;

namespace dcafft::command {
namespace {

void Complain(const std::string& path, const std::string& reason, bool* failed) {
  std::fprintf(stderr, "dcafft: %s: %s\n", path.c_str(), reason.c_str());
  *failed = true;
}

bool ReadList(const std::string& list, char separator, std::vector<std::string>* names) {
  std::FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (in == nullptr) return false;
  std::string name;
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == separator) {
      if (!name.empty()) names->push_back(name);
      name.clear();
    } else {
      name += static_cast<char>(c);
    }
  }
  if (!name.empty()) names->push_back(name);
  const bool ok = !std::ferror(in);
  const int error = errno;
  if (in != stdin) std::fclose(in);
  errno = error;
  return ok;
}

bool Wanted(const Options& options, const fs::path& file) {
  if (options.command != Command::kConvert && options.includes.empty()) return true;
  if (!options.includes.empty()) {
    const std::string name = file.filename().string();
    return std::any_of(options.includes.begin(), options.includes.end(),
                       [&](const std::string& glob) { return host::MatchesWildcard(glob, name); });
  }
  std::string reason;
  const Document doc = OpenDocument(file.string(), options.modulePath, &reason);
  int verdict = DCAFFT_EMPTY;
  return doc != nullptr && dcafft_identify(doc.get(), &verdict, nullptr) == DCAFFT_OK &&
         verdict == DCAFFT_FINAL_FORM_TEXT;
}

void Walk(const Options& options, const std::string& root, std::vector<Input>* inputs, bool* failed) {
  std::vector<fs::path> found;
  std::error_code error;
  fs::recursive_directory_iterator it(root, error), end;
  if (error) Complain(root, "cannot read: " + error.message(), failed);
  for (; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) found.push_back(it->path());
  }
  if (error) Complain(root, "cannot read: " + error.message(), failed);
  std::sort(found.begin(), found.end());
  // Telling which files are Final-Form Text reads each: as many at a time
  // as the batch converts, or the walk alone would bound a large batch.
  std::vector<char> wanted(found.size(), 0);
  std::atomic<size_t> next{0};
  const auto look = [&] {
    for (size_t i; (i = next++) < found.size();) wanted[i] = Wanted(options, found[i]);
  };
  const size_t threads = std::min(options.jobs > 0 ? static_cast<size_t>(options.jobs) : host::UsableCores(),
                                  std::max<size_t>(found.size() / 64, 1));
  std::vector<std::thread> lookers;
  for (size_t t = 1; t < threads; ++t) lookers.emplace_back(look);
  look();
  for (std::thread& t : lookers) t.join();
  for (size_t i = 0; i < found.size(); ++i)
    if (wanted[i]) inputs->push_back({found[i].string(), fs::relative(found[i], root)});
}

}  // namespace

std::vector<Input> GatherInputs(const Options& options, bool* failed) {
  std::vector<std::string> names = options.files;
  if (!options.filesFrom.empty()) {
    if (!ReadList(options.filesFrom, options.nulSeparated ? '\0' : '\n', &names)) {
      Complain(options.filesFrom == "-" ? "standard input" : options.filesFrom,
               std::string("cannot read: ") + std::strerror(errno), failed);
    }
    if (options.filesFrom == "-" && std::find(names.begin(), names.end(), "-") != names.end())
      UsageError("standard input is the list of files and cannot be a file as well");
  }
  if (names.empty() && options.filesFrom.empty()) {
    if (isatty(STDIN_FILENO)) UsageError("no input file");
    names.emplace_back("-");
  }
  std::vector<Input> inputs;
  for (const std::string& name : names) {
    std::error_code error;
    if (options.recursive && name != "-" && fs::is_directory(name, error)) {
      Walk(options, name, &inputs, failed);
      continue;
    }
    inputs.push_back({name, name == "-" ? fs::path("stdin") : fs::path(name).filename()});
  }
  return inputs;
}

}  // namespace dcafft::command
