// dcafft: converts Final-Form Text documents to text, HTML or a call trace,
// through the filter module loaded as a host engine loads it; tells what a
// file is (identify) and what is in it (info).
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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/code_page.h"
#include "host/convert.h"
#include "host/digest.h"
#include "host/file_source.h"
#include "host/identify.h"
#include "host/identify_json.h"
#include "host/info.h"
#include "host/inputs.h"
#include "host/module.h"
#include "host/options.h"
#include "host/os_calls.h"
#include "host/renderers.h"
#include "host/output_file.h"
#include "host/progress.h"
#include "host/signals.h"
#include "platform/host_util/host_util.h"

namespace fs = std::filesystem;
using namespace dcafft::host;
using Json = nlohmann::ordered_json;

namespace {

// Has no newline, so the same text can be kept in a job and printed later.
std::string Line(const std::string& path, const std::string& reason) {
  return "dcafft: " + path + ": " + reason;
}

std::string Reason(int error) { return std::strerror(error); }

// Gives the nearest multiple of unit: 1.2345678 with unit 0.000001 becomes 1.234568.
double Rounded(double x, double unit) { return std::round(x / unit) * unit; }

// ------------------------------------------------------------ identify, info

// Opens an input and identifies it; false, with the reason printed, when
// either cannot be done.
bool OpenAndIdentify(const Input& input, FileSource* source, Identification* id) {
  std::string reason;
  int error = 0;
  if (OpenSource(input.path, source, &reason) != OpenError::kNone) {
    std::fprintf(stderr, "%s\n", Line(input.path, reason).c_str());
    return false;
  }
  if (!IdentifyDescriptor(source->fd, source->origin, id, &error)) {
    std::fprintf(stderr, "%s\n", Line(input.path, "cannot read: " + Reason(error)).c_str());
    return false;
  }
  return true;
}

// The status of a command that printed to standard output: a failed write
// of what is still buffered fails it.
int PrintedStatus(bool ok) {
  // printf may only have filled the buffer, so a full disk or a closed pipe can show up first at
  // this flush.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "dcafft: standard output: cannot write: %s\n", Reason(errno).c_str());
    return kSomeFailed;
  }
  return ok ? kAllConverted : kSomeFailed;
}

// The exit status answers whether every input is Final-Form Text. An unreadable input, another
// verdict or a failure passed in by the caller turns it to kSomeFailed, but the remaining inputs
// are still identified.
int IdentifyCommand(const Options& options, const std::vector<Input>& inputs, bool failed) {
  bool allFinalForm = !failed;
  for (const Input& input : inputs) {
    FileSource source;
    Identification id;
    if (!OpenAndIdentify(input, &source, &id)) {
      allFinalForm = false;
      continue;
    }
    allFinalForm = allFinalForm && id.verdict == Verdict::kFinalFormText;
    if (options.json) {
      std::printf("%s\n", IdentificationJson(input.path, id).dump().c_str());
    } else {
      std::printf("%s: %s (confidence %s)\n", input.path.c_str(), VerdictName(id.verdict),
                  ConfidenceText(id.confidence).c_str());
    }
  }
  return PrintedStatus(allFinalForm);
}

// Unlike identify, this does not judge the verdict: a document of another kind fails only when it
// cannot be described.
int InfoCommand(const Module& module, const std::vector<Input>& inputs, bool failed) {
  bool ok = !failed;
  for (const Input& input : inputs) {
    FileSource source;
    Identification id;
    std::string reason;
    if (!OpenAndIdentify(input, &source, &id)) {
      ok = false;
      continue;
    }
    const Json j = DescribeDocument(module, source, input.path, id, &reason);
    // A null value is the sign of failure, with the cause in reason.
    if (j.is_null()) {
      std::fprintf(stderr, "%s\n", Line(input.path, reason).c_str());
      ok = false;
      continue;
    }
    std::printf("%s\n", j.dump().c_str());
  }
  return PrintedStatus(ok);
}

// ------------------------------------------------------------------ convert

struct Job {
  Input input;
  fs::path target;  // empty: standard output
  // Still kPending when Run returns means success; Convert then makes it kConverted.
  enum Status { kPending, kConverted, kFailed, kSkipped } status = kPending;
  // Empty when there is no line to print for this job. A failure of standard output itself leaves
  // it empty and sets only the reason.
  std::string message;  // the failure's line
  std::string reason;   // for the report
  uint64_t bytesIn = 0, bytesOut = 0;
  double seconds = 0;
  std::string sha256;
  std::unique_ptr<SpillSink> held;  // converted out of turn for standard output
};

std::string StemOf(const Input& input);

// The pictures of one document's sheets, STEM-1.png, STEM-2.png..., each
// complete under its name only once drawn.
class SheetPictures final : public SheetFiles {
 public:
  SheetPictures(std::string stem, AtomicOutputFile::Durability durability)
      : stem_(std::move(stem)), durability_(durability) {}
  Sink* Open(int sheet) override {
    // Set before the file is created, so failed() names the right picture even when Create returns
    // null.
    path_ = stem_ + "-" + std::to_string(sheet) + ".png";
    file_ = AtomicOutputFile::Create(path_, &error_, durability_);
    return file_.get();
  }
  // A picture is listed in made_ only after its commit succeeds. A null file_ means that Open
  // failed, which fails the sheet as well. The byte count is taken before the commit, while the
  // file object still exists.
  bool Close(int) override {
    if (file_ == nullptr) return false;
    written_ += file_->written();
    const bool done = file_->Commit(&error_);
    file_.reset();
    if (done) made_.push_back(path_);
    return done;
  }
  const std::vector<fs::path>& made() const { return made_; }
  const fs::path& failed() const { return path_; }  // the picture error() is about
  int error() const { return error_; }
  uint64_t written() const { return written_; }

 private:
  std::string stem_;
  AtomicOutputFile::Durability durability_;
  fs::path path_;
  std::unique_ptr<AtomicOutputFile> file_;
  std::vector<fs::path> made_;
  int error_ = 0;
  uint64_t written_ = 0;
};

// Converts jobs, from several threads at once. Options, module and code page are shared through
// const references and must outlive the batch; the report and the set of folders each have a lock.
// A job itself has no lock, so only one thread may convert it.
class Batch {
 public:
  // With outputs of several inputs, the file system is synchronised once at
  // the end (SyncOutputs) rather than once per output file, which would
  // make the batch wait on the disk for each.
  Batch(const Options& options, const Module& module, const CodePage& page, Progress& progress,
        std::FILE* report, size_t inputs)
      : options_(options), module_(module), page_(page), progress_(progress), report_(report),
        durability_(inputs > 1 && FileSystemSyncAvailable() ? AtomicOutputFile::Durability::kLater
                                                            : AtomicOutputFile::Durability::kEachFile) {}

  // Puts every output committed so far on the disk; false, with a line on
  // standard error for each folder that failed, when any did.
  bool SyncOutputs() {
    bool ok = true;
    std::set<dev_t> synced;
    // Reads the set without its lock, so this may run only after the converting threads have
    // ended.
    for (const fs::path& dir : committedIn_) {
      struct stat info;
      // One sync covers a whole file system: out/a and out/b on the same disk cost one call. A
      // folder that stat cannot examine is synchronised regardless. An empty name is the parent of
      // a bare file name and means the current directory.
      if (stat(dir.empty() ? "." : dir.string().c_str(), &info) == 0 && !synced.insert(info.st_dev).second)
        continue;
      if (const int error = SyncFileSystem(dir); error != 0) {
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
    // Run sets a status only for a failure or a skip, so what is still pending has succeeded. The
    // report comes after this, or it would say "pending".
    if (job.status == Job::kPending) job.status = Job::kConverted;
    if (report_ != nullptr) Report(job);
  }

 private:
  // path is whatever the reason is about, which can be the output or its folder instead of the
  // input.
  void Fail(Job& job, const std::string& path, const std::string& reason) {
    job.status = Job::kFailed;
    job.reason = reason;
    job.message = Line(path, reason);
  }

  // The order keeps refusals free of side effects: the skip test comes before the input is opened,
  // and identification before an output or its folder is created, so a document turned down by
  // strict leaves nothing behind.
  void Run(Job& job, DescriptorSink* direct) {
    const std::string& path = job.input.path;
    if (options_.skipExisting && !job.target.empty() && fs::exists(job.target)) {
      job.status = Job::kSkipped;
      job.reason = "output exists";
      return;
    }
    FileSource source;
    std::string reason;
    if (OpenSource(path, &source, &reason) != OpenError::kNone) return Fail(job, path, reason);
    // A size that is not known, as for a block device, is reported as 0.
    job.bytesIn = source.sizeAtOpen >= 0 ? static_cast<uint64_t>(source.sizeAtOpen) : 0;
    Identification id;
    int error = 0;
    if (!IdentifyDescriptor(source.fd, source.origin, &id, &error))
      return Fail(job, path, "cannot read: " + Reason(error));
    if (id.verdict != Verdict::kFinalFormText) {
      const std::string looks = std::string(VerdictName(id.verdict)) + " (confidence " +
                                ConfidenceText(id.confidence) + ")";
      if (options_.strict) return Fail(job, path, looks + "; not converted");
      progress_.Print(Line(path, "warning: " + looks + "; converted all the same"));
    }
    std::optional<Sha256> digest;
    if (report_ != nullptr) {
      digest.emplace();
      // The callback holds a reference to digest, which lives until Run returns; the source is not
      // read after that. Hashing what the module reads anyway avoids a second pass over the input.
      source.onFreshBytes = [&digest](std::string_view bytes) { digest->Update(bytes); };
    }
    const std::string title = path == "-" ? "stdin" : fs::path(path).filename().string();

    if (options_.format == Format::kPng) return DrawPictures(job, source, title);

    if (!job.target.empty() && IsDeviceOrFifo(job.target)) {
      // A device or a FIFO named by -o is written in place: renaming over
      // /dev/null would replace it.
      const int fd = open(job.target.string().c_str(), O_WRONLY | O_CLOEXEC | O_BINARY);
      if (fd < 0) return Fail(job, job.target.string(), "cannot write: " + Reason(errno));
      DescriptorSink device(fd);
      const Conversion c = ConvertDocument(module_, source, options_.format, page_, device, title, options_.setup);
      job.bytesOut = device.written();
      // close can report a write error that was delayed until then, so its errno is kept. It runs
      // before the checks below because they return early and would leave the descriptor open.
      const int closed = close(fd) == 0 ? 0 : errno;
      // These failures name the input; those of the sink and of close name the output.
      if (c.outcome == Conversion::kReadFailed || c.outcome == Conversion::kNoMemory ||
          c.outcome == Conversion::kCannotDraw)
        return Fail(job, path, c.reason);
      // The sink's error came first, so it is preferred to the one from close.
      if (device.error() != 0 || closed != 0)
        return Fail(job, job.target.string(), "cannot write: " + Reason(device.error() ? device.error() : closed));
    } else if (!job.target.empty()) {
      std::error_code made;
      // A bare file name has no parent folder to create.
      if (!job.target.parent_path().empty()) fs::create_directories(job.target.parent_path(), made);
      if (made) return Fail(job, job.target.parent_path().string(), "cannot create: " + made.message());
      auto file = AtomicOutputFile::Create(job.target, &error, durability_);
      if (file == nullptr) return Fail(job, job.target.string(), "cannot write: " + Reason(error));
      const Conversion c = ConvertDocument(module_, source, options_.format, page_, *file, title, options_.setup);
      job.bytesOut = file->written();
      if (c.outcome == Conversion::kReadFailed) return Fail(job, path, c.reason);
      if (c.outcome == Conversion::kNoMemory || c.outcome == Conversion::kCannotDraw)
        return Fail(job, path, c.reason);
      // Reached only after the conversion passed the checks above; an early return drops the file
      // uncommitted.
      if (!file->Commit(&error)) return Fail(job, job.target.string(), "cannot write: " + Reason(error));
      Committed(job.target.parent_path());
    } else {
      Sink* sink = direct;
      // The job owns the held output, so it outlives this call and can be copied to standard
      // output when its turn comes.
      if (direct == nullptr) sink = (job.held = std::make_unique<SpillSink>()).get();
      // The direct sink is shared by the jobs that write to it, so a job's size is a difference:
      // 5000 before and 7200 after gives 2200.
      const uint64_t before = direct != nullptr ? direct->written() : 0;
      const Conversion c = ConvertDocument(module_, source, options_.format, page_, *sink, title, options_.setup);
      job.bytesOut = direct != nullptr ? direct->written() - before : job.held->size();
      if (c.outcome == Conversion::kReadFailed || c.outcome == Conversion::kNoMemory ||
          c.outcome == Conversion::kCannotDraw)
        return Fail(job, path, c.reason);
      if (c.outcome == Conversion::kWriteFailed) {
        if (direct != nullptr) {  // reported once, for standard output, at the end
          job.status = Job::kFailed;
          job.reason = "standard output: cannot write: " + Reason(direct->error());
          return;
        }
        return Fail(job, TempDirectory(), "cannot hold the output: " + Reason(job.held->error()));
      }
    }
    // Failures have returned by now, so a failed job carries no digest.
    if (digest) job.sha256 = digest->HexDigest();
  }

  // One picture per sheet beside the target (NAME-1.png...), or in the
  // current directory for standard output; -o FILE with a single sheet
  // names that sheet's file.
  void DrawPictures(Job& job, FileSource& source, const std::string& title) {
    const std::string& path = job.input.path;
    fs::path stem = job.target.empty() ? fs::path(StemOf(job.input)) : job.target;
    // Without an argument this removes the extension: out/letter.png becomes out/letter, and the
    // sheets out/letter-1.png, out/letter-2.png.
    stem.replace_extension();
    std::error_code made;
    if (!stem.parent_path().empty()) fs::create_directories(stem.parent_path(), made);
    if (made) return Fail(job, stem.parent_path().string(), "cannot create: " + made.message());
    SheetPictures pictures(stem.string(), durability_);
    // ConvertDocument needs a sink by reference, but PNG writes to the pictures instead, so this
    // one has no descriptor.
    DescriptorSink unused(-1);
    const Conversion c = ConvertDocument(module_, source, options_.format, page_, unused, title,
                                         options_.setup, &pictures);
    job.bytesOut = pictures.written();
    if (c.outcome == Conversion::kReadFailed || c.outcome == Conversion::kNoMemory ||
        c.outcome == Conversion::kCannotDraw)
      return Fail(job, path, c.reason);
    // Pictures completed before a write failed stay in place, so their folder is recorded before
    // that failure is returned.
    if (!pictures.made().empty()) Committed(stem.parent_path());
    if (c.outcome == Conversion::kWriteFailed)
      return Fail(job, pictures.failed().string(), "cannot write: " + Reason(pictures.error()));
    // The target equals the output only for -o FILE; with a folder it is a path below it. For -o
    // letter.png a single sheet is renamed from letter-1.png to letter.png, while two sheets keep
    // their numbered names.
    const bool namedFile = !options_.output.empty() && options_.output != "-" && job.target == options_.output;
    if (namedFile && pictures.made().size() == 1) {
      std::error_code moved;
      fs::rename(pictures.made().front(), job.target, moved);
      if (moved) return Fail(job, job.target.string(), "cannot write: " + moved.message());
    }
  }

  void Committed(const fs::path& dir) {
    // Files that are synchronised one by one leave nothing for SyncOutputs to do.
    if (durability_ == AtomicOutputFile::Durability::kEachFile) return;
    std::lock_guard<std::mutex> guard(committedLock_);
    committedIn_.insert(dir);
  }

  void Report(const Job& job) {
    // Indexed by Job::Status, so the names must follow the order of that enum.
    static const char* const kStatus[] = {"pending", "converted", "failed", "skipped"};
    const Json j = {{"path", job.input.path},
                    {"status", kStatus[job.status]},
                    {"reason", job.reason.empty() ? Json(nullptr) : Json(job.reason)},
                    {"output", job.target.empty() ? Json("-") : Json(job.target.string())},
                    {"bytesIn", job.bytesIn},
                    {"bytesOut", job.bytesOut},
                    {"seconds", Rounded(job.seconds, 0.000001)},
                    {"sha256", job.sha256.empty() ? Json(nullptr) : Json(job.sha256)}};
    // The line is built before the lock is taken and written under it, so lines from different
    // threads do not mix. They appear in the order in which jobs end, not the order given. The
    // flush lets a reader follow the report while the batch runs.
    std::lock_guard<std::mutex> guard(reportLock_);
    std::fprintf(report_, "%s\n", j.dump().c_str());
    std::fflush(report_);
  }

  const Options& options_;
  const Module& module_;
  const CodePage& page_;
  Progress& progress_;
  std::FILE* report_;
  std::mutex reportLock_;
  AtomicOutputFile::Durability durability_;
  std::mutex committedLock_;
  std::set<fs::path> committedIn_;  // folders of outputs that SyncOutputs must put on the disk
};

// An input at letters/a.fft gives "a"; one without a usable name gives "document", so the output
// name is never just an extension.
std::string StemOf(const Input& input) {
  const std::string stem = input.relative.stem().string();
  return stem.empty() ? "document" : stem;
}

// Where each input's output goes; a clash is an error before anything is written.
std::vector<Job> PlanJobs(const Options& options, std::vector<Input> inputs) {
  std::vector<Job> jobs(inputs.size());
  fs::path dir = options.outdir;
  std::error_code error;
  if (!options.output.empty() && options.output != "-") {
    // An existing folder named by -o works like -d and takes several inputs. The error code
    // overload makes a name that does not exist yet simply not a folder.
    if (fs::is_directory(options.output, error)) {
      dir = options.output;
    } else if (inputs.size() != 1) {
      UsageError("-o FILE takes one input; -d DIR writes several");
    }
  }
  std::map<fs::path, size_t> targets;
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].input = std::move(inputs[i]);
    if (!dir.empty()) {
      // The input's relative folder is kept, so equal names in different folders do not clash:
      // sub/a.fft as HTML goes to sub/a.html below dir.
      jobs[i].target = dir / jobs[i].input.relative.parent_path() /
                       (StemOf(jobs[i].input) + Extension(options.format));
    } else if (!options.output.empty() && options.output != "-") {
      jobs[i].target = options.output;
    }
    // Any number of jobs may share standard output, so they take no part in the clash test.
    if (jobs[i].target.empty()) continue;
    // Paths are compared as normalised text, so out/./a.txt and out/a.txt clash; links are not
    // followed. On a clash emplace keeps the earlier entry, which gives the message the index of
    // the first input.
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

// Settles what can be refused up front, the code page, clashing targets, the output folder and the
// report, before a worker starts. Then threads draw jobs from a shared counter, and the exit
// status is worked out once they have all ended.
int ConvertCommand(const Options& options, const Module& module, std::vector<Input> inputs, bool failed) {
  std::string error;
  const std::optional<CodePage> page =
      LoadCodePage(options.codepage.empty() ? kDefaultCodePageName : options.codepage, &error);
  if (!page) UsageError(error);
  {
    // The module's own default (2 KiB) costs a read call per 2 KiB.
    const auto kilobytes = static_cast<uint32_t>(options.bufferKb > 0 ? options.bufferKb : kDefaultBufferKb);
    // Set for the whole process before the workers start, so each conversion runs under the same
    // value.
    UTSetGlobalOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
  }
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

  // More threads than inputs would have nothing to do: 3 inputs with 8 jobs allowed run on 3
  // threads. The max keeps the limit at 1 when there are no inputs.
  const size_t threads = std::min(options.jobs > 0 ? static_cast<size_t>(options.jobs) : UsableCores(),
                                  std::max<size_t>(jobs.size(), 1));
  // To standard output one file at a time goes straight out; side by side,
  // each is held (256 KiB in memory, the rest spilled) and written in
  // the order given, each followed by its failure if any.
  DescriptorSink out(STDOUT_FILENO);
  // A single thread finishes jobs in the order given, so nothing has to wait.
  const bool hold = threads > 1;
  Progress progress(jobs.size());
  Batch batch(options, module, *page, progress, report, jobs.size());
  std::atomic<size_t> next{0};
  // Held outputs go out as soon as every earlier input is done, so that no
  // more than the outputs in flight wait.
  std::mutex emitLock;
  // Read and written only under emitLock, like emitted, which counts the jobs already passed on.
  std::vector<char> finished(jobs.size(), 0);
  size_t emitted = 0;
  // Marks job i as done and passes on the unbroken run of finished jobs from emitted onwards. If
  // three jobs end in the order 2, 0, 1, the first call writes nothing, the second writes job 0
  // and the third writes jobs 1 and 2.
  const auto emit = [&](size_t i) {
    // Held through the copying, so two outputs cannot interleave. It also makes a job's results
    // visible to another thread that emits it.
    std::lock_guard<std::mutex> guard(emitLock);
    finished[i] = 1;
    for (; emitted < jobs.size() && finished[emitted]; ++emitted) {
      Job& job = jobs[emitted];
      // After a failed write nothing more is copied, but the held output is still released below.
      if (job.held != nullptr && out.error() == 0) job.held->CopyTo(out);
      job.held.reset();
      if (job.target.empty() && hold && !job.message.empty()) progress.Print(job.message);
    }
  };
  const auto work = [&] {
    // The atomic increment gives each index to one thread, and an index past the end stops its
    // thread. With 3 jobs and 2 threads, 0 to 2 are converted while 3 and 4 end the loops.
    for (size_t i; (i = next++) < jobs.size();) {
      Job& job = jobs[i];
      // Null asks for the output to be held; a job with a target ignores it.
      batch.Convert(job, job.target.empty() && !hold ? &out : nullptr);
      // The condition is the opposite of the one in emit, so a message is printed once: at once
      // here, or after the job's turn on standard output there.
      if (!job.message.empty() && !(job.target.empty() && hold)) progress.Print(job.message);
      emit(i);
#if defined(SIGPIPE)  // Windows has none: a closed pipe is a failed write
      // When the reader of standard output has gone, the program ends by the signal. If the signal
      // is ignored, the error stays in out and is reported at the end.
      if (out.error() == EPIPE && !PipeSignalIgnored()) DieOfSignal(SIGPIPE);
#endif
      progress.Done();
    }
  };
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread works too; with one thread none is created.
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // The workers use this function's locals by reference, and the code below reads the jobs without
  // a lock, so all must have ended first.
  for (auto& w : workers) w.join();
  progress.Finish();

  bool allConverted = !failed;
  // A skipped job is not a failure.
  for (const Job& job : jobs) allConverted = allConverted && job.status != Job::kFailed;
  // Done even after failures, so that the outputs that were completed still reach the disk.
  if (!batch.SyncOutputs()) allConverted = false;
  if (out.error() != 0) {
    std::fprintf(stderr, "dcafft: standard output: cannot write: %s\n", Reason(out.error()).c_str());
    allConverted = false;
  }
  // ferror tells of a write that failed earlier, fclose of one that fails only when the file is
  // closed.
  if (report != nullptr && (std::ferror(report) || std::fclose(report) != 0)) {
    std::fprintf(stderr, "%s\n", Line(options.report, "cannot write: " + Reason(errno)).c_str());
    allConverted = false;
  }
  return allConverted ? kAllConverted : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Both calls come before the options are read, and so before a worker thread or an output
  // exists.
  StartSignalCleanup();
  NoteUmask();
  const Options options = ParseOptions(argc, argv);

  if (options.command == Command::kListCodePages) {
    for (const CodePageName& page : EbcdicCodePages()) {
      std::string line = page.name;
      // A page X with aliases Y and Z prints as "X: Y, Z"; one without aliases prints its name
      // alone.
      for (size_t i = 0; i < page.aliases.size(); ++i) line += (i == 0 ? ": " : ", ") + page.aliases[i];
      std::printf("%s\n", line.c_str());
    }
    return std::fflush(stdout) == 0 ? kAllConverted : kSomeFailed;
  }
  std::string error;
  const std::string modulePath = options.modulePath.empty() ? DefaultModulePath() : options.modulePath;
  std::optional<Module> module;
  // identify works from the file alone, so it runs even where the module cannot be loaded. The
  // other commands that get past this point dereference module without asking again.
  if (options.command != Command::kIdentify) {
    module = LoadModule(modulePath, &error);
    if (!module) {
      std::fprintf(stderr, "dcafft: %s\n", error.c_str());
      return kSomeFailed;
    }
  }
  if (options.command == Command::kVersion) {
    std::printf("dcafft 0.2.0, module built %s\n", module->BuildStamp().c_str());
    return kAllConverted;
  }
  // Handed on to the command, so trouble in gathering inputs shows in the exit status even when
  // the inputs that were found all succeed.
  bool failed = false;
  std::vector<Input> inputs = GatherInputs(options, &failed);
  switch (options.command) {
    case Command::kIdentify: return IdentifyCommand(options, inputs, failed);
    case Command::kInfo: return InfoCommand(*module, inputs, failed);
    default: return ConvertCommand(options, *module, std::move(inputs), failed);
  }
}
