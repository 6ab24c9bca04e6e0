// dcafft: converts Final-Form Text documents to text, HTML or a call trace,
// through the filter module loaded as a host engine loads it.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define fsync _commit  // Windows' name for it
#endif

#include "host/code_page.h"
#include "host/convert.h"
#include "host/file_source.h"
#include "host/module.h"
#include "platform/host_util/host_util.h"

namespace fs = std::filesystem;
using namespace dcafft::host;

namespace {

enum ExitCode { kAllConverted = 0, kSomeFailed = 1, kUsageError = 2 };

constexpr const char kUsage[] = R"(usage: dcafft [options] FILE...

Converts IBM DCA Final-Form Text documents.  FILE - reads standard input.

options:
  --to FORMAT      text (default): UTF-8 text laid out in fixed-pitch columns
                   html: one standalone HTML5 page showing the document
                   trace: JSON Lines, one object per output routine call
  --codepage NAME  the document's EBCDIC code page (default IBM-037); any
                   converter ICU knows: IBM-500, IBM-273, IBM-1047, ...
  -o DIR           write each FILE to DIR/NAME.txt, .html or .jsonl (NAME is
                   FILE's name without its extension) instead of to standard
                   output; a file appears only once it is complete
  --jobs N         convert N files at a time (with -o; default 1)
  --buffer-kb N    the module's read buffer, in kilobytes (host option 111)
  --module PATH    the filter module to load (default: ../lib/libdcafft.so
                   beside this program)
  --help           this text
  --version        the version, and when the module was built

text and html layout:
  tabs move to the document's tab stops (every 5 columns where none are
  set); indents indent; lines end at carrier returns.  Special marks:
    required space (0x41)       a no-break space, U+00A0
    required hyphen (0x60)      -
    syllable hyphen (0xCA)      -
    page end (0x3A)             a form feed (text), a page break (html)
    control marks 8, 9, 10      a blank, keeping their column
  html also shows bold (attribute 2), underline (4), overstrike (12),
  superscript and subscript, justified lines and the line spacing.
  No line is padded past column 1000, and html ends a line after a
  mebibyte of markup.

exit status:
  0  every file converted
  1  some file failed (each failure is reported on one line)
  2  usage error
)";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "dcafft: %s\nTry 'dcafft --help'.\n", message.c_str());
  std::exit(kUsageError);
}

bool ParseCount(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < low || n > high) return false;
  *value = n;
  return true;
}

struct Options {
  Format format = Format::kText;
  std::string codepage = kDefaultCodePageName;
  std::string outputDir;
  long jobs = 1;
  long bufferKb = 0;  // 0: the module's default
  std::string modulePath;
  std::vector<std::string> files;
};

Options ParseOptions(int argc, char** argv, bool* version) {
  enum { kTo = 256, kCodepage, kJobs, kBufferKb, kModule, kHelp, kVersion };
  static const option longOptions[] = {
      {"to", required_argument, nullptr, kTo},
      {"codepage", required_argument, nullptr, kCodepage},
      {"jobs", required_argument, nullptr, kJobs},
      {"buffer-kb", required_argument, nullptr, kBufferKb},
      {"module", required_argument, nullptr, kModule},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":o:", longOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kTo:
        if (std::strcmp(optarg, "text") == 0) o.format = Format::kText;
        else if (std::strcmp(optarg, "html") == 0) o.format = Format::kHtml;
        else if (std::strcmp(optarg, "trace") == 0) o.format = Format::kTrace;
        else UsageError(std::string("unknown format: ") + optarg);
        break;
      case kCodepage: o.codepage = optarg; break;
      case 'o': o.outputDir = optarg; break;
      case kJobs:
        if (!ParseCount(optarg, 1, 1024, &o.jobs)) UsageError("--jobs takes a number from 1 to 1024");
        break;
      case kBufferKb:
        if (!ParseCount(optarg, 1, 1 << 20, &o.bufferKb))
          UsageError("--buffer-kb takes a number from 1 to 1048576");
        break;
      case kModule: o.modulePath = optarg; break;
      case kHelp: std::fputs(kUsage, stdout); std::exit(kAllConverted);
      case kVersion: *version = true; break;
      case ':': UsageError(std::string("option needs a value: ") + argv[optind - 1]);
      default: UsageError(std::string("unknown option: ") + argv[optind - 1]);
    }
  }
  for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
  return o;
}

std::string StemOf(const std::string& file) {
  if (file == "-") return "stdin";
  const std::string stem = fs::path(file).stem().string();
  return stem.empty() ? "document" : stem;
}

void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Output to DIR/NAME.ext through a temporary file renamed into place only
// when complete.
class AtomicFileSink final : public Sink {
 public:
  explicit AtomicFileSink(fs::path target) : target_(std::move(target)) {
    temp_ = target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX");
    std::string pattern = temp_.string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      temp_ = pattern;
      stream_ = fdopen(fd, "wb");
      if (stream_ == nullptr) {
        close(fd);
        RemoveQuietly(temp_);
      }
    }
  }
  ~AtomicFileSink() override { Abandon(); }
  bool opened() const { return stream_ != nullptr; }
  bool Write(std::string_view bytes) override {
    return stream_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  }
  bool Commit() {
    if (stream_ == nullptr) return false;
    const bool written = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (written && closed) {
      std::error_code failed;
      fs::rename(temp_, target_, failed);  // replaces an existing target on Windows too
      if (!failed) return true;
    }
    RemoveQuietly(temp_);
    return false;
  }
  void Abandon() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    RemoveQuietly(temp_);
  }

 private:
  fs::path target_, temp_;
  std::FILE* stream_ = nullptr;
};

struct Job {
  std::string file;
  fs::path target;        // with -o
  std::string failure;    // empty when converted
  std::string output;     // without -o and with more than one job
};

class Converter {
 public:
  Converter(const Options& options, const Module& module, const CodePage& page)
      : options_(options), module_(module), page_(page) {}

  void Convert(Job& job, Sink* direct) {
    FileSource source;
    std::string reason;
    if (OpenSource(job.file, &source, &reason) != OpenError::kNone) {
      job.failure = reason;
      return;
    }
    const std::string title = job.file == "-" ? "stdin" : fs::path(job.file).filename().string();
    if (!job.target.empty()) {
      AtomicFileSink sink(job.target);
      if (!sink.opened()) {
        job.failure = "cannot write " + job.target.string() + ": " + std::strerror(errno);
        return;
      }
      job.failure = ConvertDocument(module_, source.host(), options_.format, page_, sink, title);
      if (job.failure.empty() && !sink.Commit()) job.failure = "cannot write " + job.target.string();
      return;
    }
    if (direct != nullptr) {
      job.failure = ConvertDocument(module_, source.host(), options_.format, page_, *direct, title);
      return;
    }
    StringSink sink;
    job.failure = ConvertDocument(module_, source.host(), options_.format, page_, sink, title);
    job.output = std::move(sink.text);
  }

 private:
  const Options& options_;
  const Module& module_;
  const CodePage& page_;
};

void Report(const Job& job) {
  std::fprintf(stderr, "dcafft: %s: %s\n", job.file.c_str(), job.failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool version = false;
  Options options = ParseOptions(argc, argv, &version);

  std::string error;
  const std::string modulePath = options.modulePath.empty() ? DefaultModulePath() : options.modulePath;
  const std::optional<Module> module = LoadModule(modulePath, &error);
  if (!module) {
    std::fprintf(stderr, "dcafft: %s\n", error.c_str());
    return kSomeFailed;
  }
  if (version) {
    std::printf("dcafft 0.1.0, module built %s\n", module->BuildStamp().c_str());
    return kAllConverted;
  }
  if (options.files.empty()) UsageError("no input file");
  const std::optional<CodePage> page = LoadCodePage(options.codepage, &error);
  if (!page) UsageError(error);
  if (options.bufferKb > 0) {
    const auto kilobytes = static_cast<uint32_t>(options.bufferKb);
    UTSetGlobalOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
  }

  if (!options.outputDir.empty() && !fs::is_directory(options.outputDir))
    UsageError("not a directory: " + options.outputDir);
  std::vector<Job> jobs(options.files.size());
  std::map<fs::path, size_t> targets;
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].file = options.files[i];
    if (options.outputDir.empty()) continue;
    const fs::path target = fs::path(options.outputDir) / (StemOf(jobs[i].file) + Extension(options.format));
    const auto [at, fresh] = targets.emplace(target, i);
    if (!fresh) jobs[i].failure = "same output name as " + jobs[at->second].file;
    else jobs[i].target = target;
  }

  // To standard output, files converted side by side are held in memory and
  // written in the order given, each followed by its failure if any.
  const bool collect = options.outputDir.empty() && options.jobs > 1;
  StreamSink out(stdout);
  Sink* direct = options.outputDir.empty() && !collect ? &out : nullptr;
  Converter converter(options, *module, *page);
  const bool progress = isatty(STDERR_FILENO) && jobs.size() > 1;
  std::mutex reportLock;
  std::atomic<size_t> next{0}, done{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < jobs.size();) {
      Job& job = jobs[i];
      if (job.failure.empty()) converter.Convert(job, direct);
      std::lock_guard<std::mutex> guard(reportLock);
      if (progress) std::fputs("\r\033[K", stderr);
      if (!job.failure.empty() && !collect) Report(job);
      if (progress) std::fprintf(stderr, "dcafft: %zu/%zu files", ++done, jobs.size());
    }
  };
  std::vector<std::thread> workers;
  const size_t threads = std::min<size_t>(static_cast<size_t>(options.jobs), jobs.size());
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (auto& w : workers) w.join();
  if (progress) std::fputs("\r\033[K", stderr);

  bool allConverted = true;
  for (const Job& job : jobs) {
    if (collect) {
      std::fwrite(job.output.data(), 1, job.output.size(), stdout);
      if (!job.failure.empty()) Report(job);
    }
    allConverted = allConverted && job.failure.empty();
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "dcafft: cannot write standard output: %s\n", std::strerror(errno));
    return kSomeFailed;
  }
  return allConverted ? kAllConverted : kSomeFailed;
}
