#include "command/batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "command/document.h"
#include "command/progress.h"
#include "command/signals.h"
#include "host/os_calls.h"
#include "host/output_file.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace dcafft::command {
namespace {

using host::DescriptorSink;
using host::Sink;
using host::SpillSink;

std::string Reason(int error) { return std::strerror(error); }

double Rounded(double x, double unit) { return std::round(x / unit) * unit; }

// The library's output callback, onto one of the command's sinks.
int WriteToSink(void* sink, const void* bytes, size_t size) {
  return static_cast<Sink*>(sink)->Write(std::string_view(static_cast<const char*>(bytes), size)) ? 0 : 1;
}

struct Job {
  Input input;
  fs::path target;  // empty: standard output
  enum Status { kPending, kConverted, kFailed, kSkipped } status = kPending;
  std::string message;  // the failure's line
  std::string reason;   // for the report
  uint64_t bytesIn = 0, bytesOut = 0;
  double seconds = 0;
  std::string sha256;
  std::unique_ptr<SpillSink> held;  // converted out of turn for standard output
};

std::string StemOf(const Input& input) {
  const std::string stem = input.relative.stem().string();
  return stem.empty() ? "document" : stem;
}

class Batch {
 public:
  // With outputs of several inputs, the file system is synchronised once at
  // the end (SyncOutputs) rather than once per output file, which would
  // make the batch wait on the disk for each.
  Batch(const Options& options, Progress& progress, std::FILE* report, size_t inputs)
      : options_(options), progress_(progress), report_(report),
        syncLater_(inputs > 1 && host::FileSystemSyncAvailable()) {
    dcafft_convert_options_init(&convert_);
    convert_.format = options_.format.c_str();
    convert_.codepage = options_.codepage.empty() ? nullptr : options_.codepage.c_str();
    convert_.buffer_kb = static_cast<unsigned>(options_.bufferKb > 0 ? options_.bufferKb : kDefaultBufferKb);
    convert_.sha256 = report_ != nullptr;
    dcafft_page_options_init(&page_);
    page_.width = options_.setup.width;
    page_.height = options_.setup.height;
    page_.margin = options_.setup.margin;
    page_.dpi = static_cast<unsigned>(options_.setup.dpi);
  }

  // Puts every output committed so far on the disk; false, with a line on
  // standard error for each folder that failed, when any did.
  bool SyncOutputs() {
    bool ok = true;
    std::set<dev_t> synced;
    for (const fs::path& dir : committedIn_) {
      struct stat info;
      if (stat(dir.empty() ? "." : dir.string().c_str(), &info) == 0 && !synced.insert(info.st_dev).second)
        continue;
      if (const int error = host::SyncFileSystem(dir); error != 0) {
        std::fprintf(stderr, "%s\n", Line(dir.empty() ? "." : dir.string(), "cannot write: " + Reason(error)).c_str());
        ok = false;
      }
    }
    return ok;
  }

  // Converts job; output to standard output goes to direct, or when null is
  // held in the job.
  void Convert(Job& job, DescriptorSink* direct) {
    const auto start = std::chrono::steady_clock::now();
    Run(job, direct);
    job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (job.status == Job::kPending) job.status = Job::kConverted;
    if (report_ != nullptr) Report(job);
  }

 private:
  void Fail(Job& job, const std::string& path, const std::string& reason) {
    job.status = Job::kFailed;
    job.reason = reason;
    job.message = Line(path, reason);
  }

  // A conversion to a file that failed: the library names the output when
  // it could not be written ("PATH: cannot write: REASON"), else the
  // failure is the input's.
  void FailConversion(Job& job, dcafft_doc* doc, int status) {
    const std::string message = dcafft_errmsg(doc);
    const size_t at = message.rfind(": cannot write: ");
    if (status == DCAFFT_ERR_WRITE && at != std::string::npos)
      return Fail(job, message.substr(0, at), message.substr(at + 2));
    Fail(job, job.input.path, message);
  }

  void Run(Job& job, DescriptorSink* direct) {
    const std::string& path = job.input.path;
    if (options_.skipExisting && !job.target.empty() && fs::exists(job.target)) {
      job.status = Job::kSkipped;
      job.reason = "output exists";
      return;
    }
    std::string reason;
    const Document opened = OpenDocument(path, options_.modulePath, &reason);
    if (opened == nullptr) return Fail(job, path, reason);
    dcafft_doc* doc = opened.get();
    job.bytesIn = static_cast<uint64_t>(std::max(dcafft_size(doc), 0LL));
    int verdict = DCAFFT_EMPTY;
    double confidence = 0;
    if (dcafft_identify(doc, &verdict, &confidence) != DCAFFT_OK) return Fail(job, path, dcafft_errmsg(doc));
    if (verdict != DCAFFT_FINAL_FORM_TEXT) {
      const std::string looks = VerdictText(verdict, confidence);
      if (options_.strict) return Fail(job, path, looks + "; not converted");
      progress_.Print(Line(path, "warning: " + looks + "; converted all the same"));
    }
    if (dcafft_set_page(doc, &page_) != DCAFFT_OK) return Fail(job, path, dcafft_errmsg(doc));
    if (syncLater_) dcafft_set_sync(doc, DCAFFT_SYNC_LATER);
    dcafft_convert_options convert = convert_;
    if (path == "-") convert.title = "stdin";

    if (options_.format == "png") {
      DrawPictures(job, doc, convert);
    } else if (!job.target.empty() && host::IsDeviceOrFifo(job.target)) {
      // A device or a FIFO named by -o is written in place: renaming over
      // /dev/null would replace it.
      const int fd = open(job.target.string().c_str(), O_WRONLY | O_CLOEXEC | O_BINARY);
      if (fd < 0) return Fail(job, job.target.string(), "cannot write: " + Reason(errno));
      DescriptorSink device(fd);
      const int status = dcafft_convert(doc, &convert, WriteToSink, &device);
      job.bytesOut = device.written();
      const int closed = close(fd) == 0 ? 0 : errno;
      if (status != DCAFFT_OK && status != DCAFFT_ERR_WRITE) return Fail(job, path, dcafft_errmsg(doc));
      if (device.error() != 0 || closed != 0)
        return Fail(job, job.target.string(), "cannot write: " + Reason(device.error() ? device.error() : closed));
    } else if (!job.target.empty()) {
      if (!MadeFolderOf(job, job.target)) return;
      const int status = dcafft_convert_to_file(doc, &convert, job.target.string().c_str());
      job.bytesOut = static_cast<uint64_t>(dcafft_output_size(doc));
      if (status != DCAFFT_OK) return FailConversion(job, doc, status);
      Committed(job.target.parent_path());
    } else {
      Sink* sink = direct;
      if (direct == nullptr) sink = (job.held = std::make_unique<SpillSink>()).get();
      const int status = dcafft_convert(doc, &convert, WriteToSink, sink);
      job.bytesOut = static_cast<uint64_t>(dcafft_output_size(doc));
      if (status == DCAFFT_ERR_WRITE) {
        if (direct != nullptr) {  // reported once, for standard output, at the end
          job.status = Job::kFailed;
          job.reason = "standard output: cannot write: " + Reason(direct->error());
          return;
        }
        return Fail(job, host::TempDirectory(), "cannot hold the output: " + Reason(job.held->error()));
      }
      if (status != DCAFFT_OK) return Fail(job, path, dcafft_errmsg(doc));
    }
    if (job.status == Job::kPending && report_ != nullptr) job.sha256 = dcafft_sha256(doc);
  }

  bool MadeFolderOf(Job& job, const fs::path& file) {
    std::error_code made;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), made);
    if (made) Fail(job, file.parent_path().string(), "cannot create: " + made.message());
    return !made;
  }

  // One picture per sheet beside the target (NAME-1.png...), or in the
  // current directory for standard output; -o FILE with a single sheet
  // names that sheet's file.
  void DrawPictures(Job& job, dcafft_doc* doc, const dcafft_convert_options& convert) {
    const fs::path named = job.target.empty() ? fs::path(StemOf(job.input) + ".png") : job.target;
    if (!MadeFolderOf(job, named)) return;
    const int status = dcafft_convert_to_file(doc, &convert, named.string().c_str());
    job.bytesOut = static_cast<uint64_t>(dcafft_output_size(doc));
    const int made = dcafft_output_files(doc);
    if (made > 0) Committed(named.parent_path());
    if (status != DCAFFT_OK) return FailConversion(job, doc, status);
    const bool namedFile = !options_.output.empty() && options_.output != "-" && job.target == options_.output;
    if (namedFile && made == 1) {
      fs::path first = named;
      first.replace_extension();
      first += "-1.png";
      std::error_code moved;
      fs::rename(first, job.target, moved);
      if (moved) return Fail(job, job.target.string(), "cannot write: " + moved.message());
    }
  }

  void Committed(const fs::path& dir) {
    if (!syncLater_) return;
    std::lock_guard<std::mutex> guard(committedLock_);
    committedIn_.insert(dir);
  }

  void Report(const Job& job) {
    static const char* const kStatus[] = {"pending", "converted", "failed", "skipped"};
    const Json j = {{"path", job.input.path},
                    {"status", kStatus[job.status]},
                    {"reason", job.reason.empty() ? Json(nullptr) : Json(job.reason)},
                    {"output", job.target.empty() ? Json("-") : Json(job.target.string())},
                    {"bytesIn", job.bytesIn},
                    {"bytesOut", job.bytesOut},
                    {"seconds", Rounded(job.seconds, 0.000001)},
                    {"sha256", job.sha256.empty() ? Json(nullptr) : Json(job.sha256)}};
    std::lock_guard<std::mutex> guard(reportLock_);
    std::fprintf(report_, "%s\n", j.dump().c_str());
    std::fflush(report_);
  }

  const Options& options_;
  Progress& progress_;
  std::FILE* report_;
  std::mutex reportLock_;
  const bool syncLater_;
  dcafft_convert_options convert_;
  dcafft_page_options page_;
  std::mutex committedLock_;
  std::set<fs::path> committedIn_;  // folders of outputs that SyncOutputs must put on the disk
};

// Where each input's output goes; a clash is an error before anything is written.
std::vector<Job> PlanJobs(const Options& options, std::vector<Input> inputs) {
  std::vector<Job> jobs(inputs.size());
  fs::path dir = options.outdir;
  std::error_code error;
  if (!options.output.empty() && options.output != "-") {
    if (fs::is_directory(options.output, error)) {
      dir = options.output;
    } else if (inputs.size() != 1) {
      UsageError("-o FILE takes one input; -d DIR writes several");
    }
  }
  const std::string extension = dcafft_format_extension(options.format.c_str());
  std::map<fs::path, size_t> targets;
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].input = std::move(inputs[i]);
    if (!dir.empty()) {
      jobs[i].target = dir / jobs[i].input.relative.parent_path() / (StemOf(jobs[i].input) + extension);
    } else if (!options.output.empty() && options.output != "-") {
      jobs[i].target = options.output;
    }
    if (jobs[i].target.empty()) continue;
    const auto [at, fresh] = targets.emplace(jobs[i].target.lexically_normal(), i);
    if (!fresh) {
      std::fprintf(stderr, "dcafft: %s and %s would both be written to %s\n",
                   jobs[at->second].input.path.c_str(), jobs[i].input.path.c_str(),
                   jobs[i].target.string().c_str());
      std::exit(kUsageError);
    }
  }
  return jobs;
}

}  // namespace

int ConvertAll(const Options& options, std::vector<Input> inputs, bool failed) {
  std::vector<Job> jobs = PlanJobs(options, std::move(inputs));
  if (!options.outdir.empty()) {
    std::error_code made;
    fs::create_directories(options.outdir, made);
    if (made || !fs::is_directory(options.outdir)) {
      std::fprintf(stderr, "%s\n",
                   Line(options.outdir, "cannot create: " + (made ? made.message() : "not a directory")).c_str());
      return kSomeFailed;
    }
  }
  std::FILE* report = nullptr;
  if (!options.report.empty() && (report = std::fopen(options.report.c_str(), "wb")) == nullptr) {
    std::fprintf(stderr, "%s\n", Line(options.report, "cannot write: " + Reason(errno)).c_str());
    return kSomeFailed;
  }

  const size_t threads = std::min(options.jobs > 0 ? static_cast<size_t>(options.jobs) : host::UsableCores(),
                                  std::max<size_t>(jobs.size(), 1));
  // To standard output one file at a time goes straight out; side by side,
  // each is held (256 KiB in memory, the rest spilled) and written in
  // the order given, each followed by its failure if any.
  DescriptorSink out(STDOUT_FILENO);
  const bool hold = threads > 1;
  Progress progress(jobs.size());
  Batch batch(options, progress, report, jobs.size());
  std::atomic<size_t> next{0};
  // Held outputs go out as soon as every earlier input is done, so that no
  // more than the outputs in flight wait.
  std::mutex emitLock;
  std::vector<char> finished(jobs.size(), 0);
  size_t emitted = 0;
  const auto emit = [&](size_t i) {
    std::lock_guard<std::mutex> guard(emitLock);
    finished[i] = 1;
    for (; emitted < jobs.size() && finished[emitted]; ++emitted) {
      Job& job = jobs[emitted];
      if (job.held != nullptr && out.error() == 0) job.held->CopyTo(out);
      job.held.reset();
      if (job.target.empty() && hold && !job.message.empty()) progress.Print(job.message);
    }
  };
  const auto work = [&] {
    for (size_t i; (i = next++) < jobs.size();) {
      Job& job = jobs[i];
      batch.Convert(job, job.target.empty() && !hold ? &out : nullptr);
      if (!job.message.empty() && !(job.target.empty() && hold)) progress.Print(job.message);
      emit(i);
#if defined(SIGPIPE)  // Windows has none: a closed pipe is a failed write
      if (out.error() == EPIPE && !PipeSignalIgnored()) DieOfSignal(SIGPIPE);
#endif
      progress.Done();
    }
  };
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (auto& w : workers) w.join();
  progress.Finish();

  bool allConverted = !failed;
  for (const Job& job : jobs) allConverted = allConverted && job.status != Job::kFailed;
  if (!batch.SyncOutputs()) allConverted = false;
  if (out.error() != 0) {
    std::fprintf(stderr, "dcafft: standard output: cannot write: %s\n", Reason(out.error()).c_str());
    allConverted = false;
  }
  if (report != nullptr && (std::ferror(report) || std::fclose(report) != 0)) {
    std::fprintf(stderr, "%s\n", Line(options.report, "cannot write: " + Reason(errno)).c_str());
    allConverted = false;
  }
  return allConverted ? kAllConverted : kSomeFailed;
}

}  // namespace dcafft::command
