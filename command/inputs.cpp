#include "command/inputs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "command/document.h"
#include "system/os_calls.h"

namespace fs = std::filesystem;

namespace dcafft::command {
namespace {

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

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Included(const Options& options, const fs::path& file) {
  const std::string name = file.filename().string();
  return std::any_of(options.includes.begin(), options.includes.end(), [&](const std::string& glob) {
    return options.ignoreCase ? host::MatchesWildcard(Lowered(glob), Lowered(name))
                              : host::MatchesWildcard(glob, name);
  });
}

Input Found(const fs::path& path, Input::Source source, bool viaLink) {
  Input input;
  input.path = path.string();
  input.source = source;
  input.viaLink = viaLink;
  return input;
}

Input Decided(const fs::path& path, Outcome outcome, std::string reason) {
  Input input = Found(path, Input::Source::kWalk, false);
  input.early = outcome;
  input.reason = std::move(reason);
  return input;
}

// A depth-first walk in name order that follows symbolic links, walks each
// folder once however it is reached, and keeps a line for everything it
// cannot or will not convert.  Links to folders are followed after every
// root has been walked, so that a folder is known by its own path rather
// than by a link's where it has one.
class Walker {
 public:
  Walker(const Options& options, std::vector<Input>* inputs) : options_(options), inputs_(inputs) {}

  void Walk(const fs::path& root) {
    const fs::path relative;
    Folder(root, relative, false);
  }

  // Follows the links to folders met so far, and those met while doing so.
  void Finish() {
    for (size_t i = 0; i < linked_.size(); ++i) {
      const auto [path, relative] = linked_[i];
      Folder(path, relative, true);
    }
    linked_.clear();
  }

 private:
  void Folder(const fs::path& dir, const fs::path& relative, bool viaLink) {
    const FileIdentity id = IdentityOf(dir);
    if (id.known) {
      const auto [at, fresh] = walked_.emplace(id, dir.string());
      if (!fresh) {
        Input again = Decided(dir, Outcome::kDuplicate, "a folder already walked");
        again.duplicateOf = at->second;
        inputs_->push_back(std::move(again));
        return;
      }
    }
    std::error_code error;
    fs::directory_iterator it(dir, error), end;
    std::vector<fs::directory_entry> entries;
    for (; !error && it != end; it.increment(error)) entries.push_back(*it);
    if (error) inputs_->push_back(Decided(dir, Outcome::kFailed, "cannot read: " + error.message()));
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) Entry(entry.path(), relative / entry.path().filename(), viaLink);
  }

  void Entry(const fs::path& path, const fs::path& relative, bool viaLink) {
    std::error_code error;
    const bool link = fs::is_symlink(fs::symlink_status(path, error));
    const fs::file_status status = fs::status(path, error);
    if (error) {
      const bool dangling = link && error == std::errc::no_such_file_or_directory;
      inputs_->push_back(Decided(path, Outcome::kFailed,
                                 dangling ? "no such file (a dangling symbolic link)" : "cannot read: " + error.message()));
      return;
    }
    switch (status.type()) {
      case fs::file_type::directory:
        if (link || viaLink) {
          linked_.emplace_back(path, relative);
          return;
        }
        return Folder(path, relative, false);
      case fs::file_type::regular: break;
      case fs::file_type::fifo: return inputs_->push_back(Decided(path, Outcome::kSpecialFile, "a FIFO; not read"));
      case fs::file_type::socket: return inputs_->push_back(Decided(path, Outcome::kSpecialFile, "a socket; not read"));
      case fs::file_type::block:
      case fs::file_type::character:
        return inputs_->push_back(Decided(path, Outcome::kSpecialFile, "a device; not read"));
      default: return inputs_->push_back(Decided(path, Outcome::kSpecialFile, "not a file; not read"));
    }
    if (!options_.includes.empty() && !Included(options_, path)) return;  // left out as asked
    Input input = Found(path, Input::Source::kWalk, viaLink || link);
    input.relative = relative;
    inputs_->push_back(std::move(input));
  }

  const Options& options_;
  std::vector<Input>* inputs_;
  std::map<FileIdentity, std::string> walked_;
  std::vector<std::pair<fs::path, fs::path>> linked_;  // links to folders, to follow last
};

// Where an input named by its path goes below an output folder: a path
// given absolute goes by its absolute path, one given relative by its
// path from the current folder, and with --base either by its path below
// base; one that would climb out goes by its absolute path, so that no
// output lands outside the folder.
fs::path Mirrored(const std::string& path, const fs::path& base) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (base.empty() && fs::path(path).is_absolute()) return absolute.relative_path();
  const fs::path from = fs::absolute(base.empty() ? fs::path(".") : base, error).lexically_normal();
  fs::path relative = absolute.lexically_relative(from);
  if (relative.empty() || *relative.begin() == "..") relative = absolute.relative_path();
  return relative;
}

// Second paths to one file: the first reached without a symbolic link is
// converted (else the first in order); the others are duplicates of it.
void MarkDuplicates(std::vector<Input>& inputs, bool arguments) {
  std::map<FileIdentity, size_t> first;
  const auto counts = [&](const Input& input) {
    return input.early == Outcome::kPending && input.path != "-" &&
           (arguments || input.source != Input::Source::kArgument);
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!counts(inputs[i]) || !inputs[i].identity.known) continue;
    const auto [at, fresh] = first.emplace(inputs[i].identity, i);
    if (!fresh && inputs[at->second].viaLink && !inputs[i].viaLink) at->second = i;
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!counts(inputs[i]) || !inputs[i].identity.known) continue;
    const size_t kept = first[inputs[i].identity];
    if (kept == i) continue;
    inputs[i].early = Outcome::kDuplicate;
    inputs[i].reason = "the same file as " + inputs[kept].path;
    inputs[i].duplicateOf = inputs[kept].path;
  }
}

// Telling which files a walk found are Final-Form Text reads each: as many
// at a time as the batch converts, or the walk alone would bound a large
// batch.
void IdentifyWalked(const Options& options, std::vector<Input>& inputs) {
  std::vector<Input*> walked;
  for (Input& input : inputs)
    if (input.source == Input::Source::kWalk && input.early == Outcome::kPending) walked.push_back(&input);
  std::atomic<size_t> next{0};
  const auto look = [&] {
    for (size_t i; (i = next++) < walked.size();) {
      Input& input = *walked[i];
      std::string reason;
      const Document doc = OpenDocument(input.path, options.modulePath, &reason);
      if (!doc || dcafft_identify(doc.get(), &input.verdict, &input.confidence) != DCAFFT_OK) {
        input.early = Outcome::kFailed;
        input.reason = !doc ? reason : dcafft_errmsg(doc.get());
      } else if (input.verdict != DCAFFT_FINAL_FORM_TEXT && options.includes.empty()) {
        input.early = Outcome::kNotFinalFormText;
      }
    }
  };
  const size_t threads = std::min(options.jobs > 0 ? static_cast<size_t>(options.jobs) : host::UsableCores(),
                                  std::max<size_t>(walked.size() / 64, 1));
  std::vector<std::thread> lookers;
  for (size_t t = 1; t < threads; ++t) lookers.emplace_back(look);
  look();
  for (std::thread& t : lookers) t.join();
}

}  // namespace

std::vector<Input> GatherInputs(const Options& options, bool* failed) {
  std::vector<Input> given;
  for (const std::string& name : options.files) given.push_back(Found(name, Input::Source::kArgument, false));
  if (!options.filesFrom.empty()) {
    std::vector<std::string> listed;
    if (!ReadList(options.filesFrom, options.nulSeparated ? '\0' : '\n', &listed)) {
      std::fprintf(stderr, "%s\n", Line(options.filesFrom == "-" ? "standard input" : options.filesFrom,
                                        std::string("cannot read: ") + std::strerror(errno)).c_str());
      *failed = true;
    }
    if (options.filesFrom == "-" && std::find(listed.begin(), listed.end(), "-") != listed.end())
      UsageError("standard input is the list of files and cannot be a file as well");
    for (const std::string& name : listed) given.push_back(Found(name, Input::Source::kList, false));
  }
  if (given.empty() && options.filesFrom.empty()) {
    if (isatty(STDIN_FILENO)) UsageError("no input file");
    given.push_back(Found("-", Input::Source::kArgument, false));
  }

  // One look at each: a folder to walk, or the file's identity.
  std::vector<size_t> roots;  // the folders walked, among the given
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i].path == "-") continue;
    given[i].identity = IdentityOf(given[i].path);
    if (given[i].identity.known && given[i].identity.folder) roots.push_back(i);
  }
  // One folder walked mirrors what is below it; several, or a list, mirror
  // every path below the base folder.
  const bool byBase = !options.base.empty() || !options.filesFrom.empty() || (options.recursive && roots.size() > 1);
  std::vector<Input> inputs;
  Walker walker(options, &inputs);
  for (size_t i = 0, r = 0; i < given.size(); ++i) {
    Input& input = given[i];
    const bool folder = r < roots.size() && roots[r] == i;
    r += folder;
    if (folder && options.recursive) {
      walker.Walk(input.path);
      continue;
    }
    if (folder && input.source == Input::Source::kList) continue;  // a list's folders, as find prints them
    if (input.path == "-") input.relative = "stdin";
    else if (input.source == Input::Source::kList) input.relative = Mirrored(input.path, options.base);
    else input.relative = fs::path(input.path).filename();
    inputs.push_back(std::move(input));
  }
  walker.Finish();
  if (byBase)
    for (Input& input : inputs)
      if (input.source == Input::Source::kWalk) input.relative = Mirrored(input.path, options.base);
  if (options.command != Command::kConvert) return inputs;

  for (Input& input : inputs)
    if (input.path != "-" && input.early == Outcome::kPending && !input.identity.known)
      input.identity = IdentityOf(input.path);
  MarkDuplicates(inputs, !options.outdir.empty() || (!options.output.empty() && options.output != "-"));
  IdentifyWalked(options, inputs);
  return inputs;
}

}  // namespace dcafft::command
