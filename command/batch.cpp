#include "command/batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "command/document.h"
#include "command/plan.h"
#include "command/progress.h"
#include "command/report.h"
#include "command/signals.h"
#include "system/os_calls.h"
#include "system/output_file.h"

namespace fs = std::filesystem;

namespace dcafft::command {
namespace {

// Where the threads meet before any names a file.  Not std::latch: GCC 12's
// waiting without a futex (Windows) can miss the last arrival's wake-up, and
// the thread that waited longest then waits for ever after the others end.
class Meeting {
 public:
  explicit Meeting(size_t count) : left_(count) {}
  void CountDown(size_t n = 1) {
    std::lock_guard<std::mutex> guard(lock_);
    Leave(n);
  }
  void ArriveAndWait() {
    std::unique_lock<std::mutex> guard(lock_);
    Leave(1);
    met_.wait(guard, [this] { return left_ == 0; });
  }

 private:
  void Leave(size_t n) {
    left_ -= std::min(n, left_);
    if (left_ == 0) met_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable met_;
  size_t left_;
};

using host::DescriptorSink;
using host::Sink;
using host::SpillSink;

std::string Reason(int error) { return std::strerror(error); }

constexpr const char kExists[] = "exists; not overwritten (--overwrite replaces it)";
constexpr const char kIsInput[] = "is an input; not overwritten";

// The library's output callback, onto one of the command's sinks.
int WriteToSink(void* sink, const void* bytes, size_t size) {
  return static_cast<Sink*>(sink)->Write(std::string_view(static_cast<const char*>(bytes), size)) ? 0 : 1;
}

std::string StemOf(const Input& input) {
  const std::string stem = input.relative.stem().string();
  return stem.empty() ? "document" : stem;
}

// The first of the pictures a PNG conversion makes for target.
fs::path FirstPicture(const fs::path& target) {
  fs::path first = target;
  first.replace_extension();
  first += "-1.png";
  return first;
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

class Batch {
 public:
  // With outputs of several inputs, the file system is synchronised once at
  // the end (SyncOutputs) rather than once per output file, which would
  // make the batch wait on the disk for each.
  Batch(const Options& options, Progress& progress, Report& report, const std::vector<Job>& jobs,
        const fs::path& folder)
      : options_(options), progress_(progress), report_(report),
        syncLater_(jobs.size() > 1 && host::FileSystemSyncAvailable()),
        pictures_(dcafft_format_pages_as_files(options.format.c_str()) == 1) {
    dcafft_convert_options_init(&convert_);
    convert_.format = options_.format.c_str();
    convert_.codepage = options_.codepage.empty() ? nullptr : options_.codepage.c_str();
    convert_.buffer_kb = static_cast<unsigned>(options_.bufferKb > 0 ? options_.bufferKb : kDefaultBufferKb);
    convert_.sha256 = report_.open();
    dcafft_page_options_init(&page_);
    page_.width = options_.setup.width;
    page_.height = options_.setup.height;
    page_.margin = options_.setup.margin;
    page_.dpi = static_cast<unsigned>(options_.setup.dpi);
    for (const Job& job : jobs)
      if (job.input.identity.known) inputs_.insert(job.input.identity);
    // Held from before the first output, so that its syncfs at the end
    // reports a failure to write back any of them.
    struct stat info;
    if (syncLater_ && !folder.empty() && (folder_ = host::OpenFolder(folder)) >= 0 && fstat(folder_, &info) == 0)
      folderDevice_ = info.st_dev;
  }
  ~Batch() {
    if (folder_ >= 0) close(folder_);
  }

  // Puts every output committed so far on the disk; false, with a line on
  // standard error for each folder that failed, when any did.
  bool SyncOutputs() {
    bool ok = true;
    std::set<dev_t> synced;
    for (const fs::path& dir : committedIn_) {
      struct stat info;
      const bool known = stat(dir.empty() ? "." : dir.string().c_str(), &info) == 0;
      if (known && !synced.insert(info.st_dev).second) continue;
      const bool held = known && folder_ >= 0 && info.st_dev == folderDevice_;
      if (const int error = held ? host::SyncFileSystem(folder_) : host::SyncFileSystem(dir); error != 0) {
        std::fprintf(stderr, "%s\n", Line(dir.empty() ? "." : dir.string(), "cannot write: " + Reason(error)).c_str());
        ok = false;
      }
    }
    return ok;
  }

  // Looks up the names job's conversion looks at first, deciding nothing.
  // On Linux a name not looked up before is looked up under its folder's
  // lock, which naming a new file there takes for itself: looked up one by
  // one while other threads name their outputs, each lookup waits for
  // them, and they for it.  Looked up by all the threads before any names a
  // file, the lookups share the lock, and the system keeps the answers for
  // the checks and the naming of each conversion: 5000 outputs into one
  // folder take half the time.
  void LookUp(const Job& job) const {
    if (job.target.empty()) return;
    host::LookUpName(job.target.string());
    if (const fs::path first = FirstOutput(job); first != job.target) host::LookUpName(first.string());
  }

  // Converts job, or settles what was decided before; output to standard
  // output goes to direct, or when null is held in the job.
  void Convert(Job& job, DescriptorSink* direct) {
    const auto start = std::chrono::steady_clock::now();
    if (job.outcome == Outcome::kFailed) {
      job.message = Line(job.input.path, job.reason);
    } else if (job.input.early != Outcome::kPending) {
      Settle(job);
    } else {
      Run(job, direct);
      if (job.outcome == Outcome::kPending) job.outcome = Outcome::kConverted;
    }
    job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report_.open() && !options_.dryRun) report_.Write(job);
  }

 private:
  // A failure of path (the input's, or an output's) for reason.
  void Fail(Job& job, const std::string& path, const std::string& reason) {
    job.outcome = Outcome::kFailed;
    job.reason = path == job.input.path ? reason : ShownName(path) + ": " + reason;
    job.message = Line(path, reason);
  }

  void Settle(Job& job) {
    job.outcome = job.input.early;
    job.reason = job.input.reason;
    if (job.outcome == Outcome::kFailed) job.message = Line(job.input.path, job.reason);
    if (job.outcome == Outcome::kDuplicate || job.outcome == Outcome::kNotFinalFormText) DigestInput(job);
  }

  // The SHA-256 of a file read through the library; "" when it cannot be.
  static std::string DigestOf(const std::string& path, const std::string& modulePath) {
    std::string ignored;
    const Document doc = OpenDocument(path, modulePath, &ignored);
    return doc && dcafft_digest(doc.get()) == DCAFFT_OK ? dcafft_sha256(doc.get()) : "";
  }

  // The input's SHA-256 for the report, where nothing converted it.
  void DigestInput(Job& job) {
    if (report_.open() && !options_.dryRun && job.input.path != "-") job.sha256 = DigestOf(job.input.path, options_.modulePath);
  }

  // --skip-existing: whether the outputs an earlier run made are there,
  // not empty, and as the earlier report recorded them.
  bool KeptFromEarlier(Job& job) {
    std::vector<OutputFile> expected;
    if (const std::vector<OutputFile>* earlier = report_.EarlierOutputs(job.input.path)) expected = *earlier;
    else expected.push_back({(pictures_ ? FirstPicture(job.target) : job.target).string(), 0, ""});
    bool compared = false;
    for (OutputFile& file : expected) {
      const FileIdentity found = IdentityOf(file.path);
      if (!found.known || found.size == 0) return false;
      if (!file.sha256.empty() || report_.open()) {
        const std::string digest = DigestOf(file.path, options_.modulePath);
        if (!file.sha256.empty() && digest != file.sha256) return false;
        compared = compared || !file.sha256.empty();
        file.sha256 = digest;
      }
      file.size = found.size;
    }
    job.outputs = std::move(expected);
    job.reason = compared ? "output exists and matches the earlier report" : "output exists";
    return true;
  }

  // The file whose presence Run looks at: the first picture for PNG, but
  // for the one -o FILE names.
  fs::path FirstOutput(const Job& job) const {
    return pictures_ && !(job.target == options_.output && !options_.output.empty()) ? FirstPicture(job.target)
                                                                                     : job.target;
  }

  void Run(Job& job, DescriptorSink* direct) {
    const std::string& path = job.input.path;
    const bool toFile = !job.target.empty() && !host::IsDeviceOrFifo(job.target);
    bool replace = options_.overwrite;
    if (toFile) {
      const fs::path first = FirstOutput(job);
      const FileIdentity there = IdentityOf(first);
      if (there.known && inputs_.count(there) != 0) return Fail(job, first.string(), kIsInput);
      if (options_.skipExisting && Exists(first)) {
        if (KeptFromEarlier(job)) {
          job.outcome = Outcome::kSkippedExisting;
          DigestInput(job);
          return;
        }
        replace = true;  // damaged or not as recorded: made again
      }
      if (options_.dryRun) {
        if (!replace && Exists(first)) return Fail(job, first.string(), kExists);
        std::printf("%s -> %s\n", ShownName(path).c_str(), ShownName(job.target.string()).c_str());
        return;
      }
    } else if (options_.dryRun) {
      std::printf("%s -> %s\n", ShownName(path).c_str(), job.target.empty() ? "-" : ShownName(job.target.string()).c_str());
      return;
    }
    std::string reason;
    const Document opened = OpenDocument(path, options_.modulePath, &reason);
    if (!opened) return Fail(job, path, reason);
    dcafft_doc* doc = opened.get();
    job.bytesIn = static_cast<uint64_t>(std::max(dcafft_size(doc), 0LL));
    if (dcafft_identify(doc, &job.input.verdict, &job.input.confidence) != DCAFFT_OK)
      return Fail(job, path, dcafft_errmsg(doc));
    if (job.input.verdict != DCAFFT_FINAL_FORM_TEXT) {
      const std::string looks = VerdictText(job.input.verdict, job.input.confidence);
      if (options_.strict) return Fail(job, path, looks + "; not converted");
      progress_.Print(Line(path, "warning: " + looks + "; converted all the same"));
    }
    if (dcafft_set_page(doc, &page_) != DCAFFT_OK ||
        dcafft_set_language(doc, options_.language.c_str()) != DCAFFT_OK ||
        dcafft_set_reflow(doc, options_.reflow, options_.width) != DCAFFT_OK)
      return Fail(job, path, dcafft_errmsg(doc));
    if (syncLater_) dcafft_set_sync(doc, DCAFFT_SYNC_LATER);
    dcafft_set_replace(doc, replace ? DCAFFT_REPLACE_EXISTING : DCAFFT_REPLACE_NEVER);
    dcafft_convert_options convert = convert_;
    if (path == "-") convert.title = "stdin";
    job.codepage = options_.codepage.empty() ? "IBM-037" : options_.codepage;

    if (pictures_) {
      DrawPictures(job, doc, convert);
    } else if (!job.target.empty() && !toFile) {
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
    } else if (toFile) {
      if (!MadeFolderOf(job, job.target)) return;
      const int status = dcafft_convert_to_file(doc, &convert, job.target.string().c_str());
      job.bytesOut = static_cast<uint64_t>(dcafft_output_size(doc));
      if (status != DCAFFT_OK) return FailConversion(job, doc, status);
      Committed(job.target.parent_path());
      TakeOutputs(job, doc);
    } else {
      Sink* sink = direct;
      if (direct == nullptr) sink = (job.held = std::make_unique<SpillSink>()).get();
      const int status = dcafft_convert(doc, &convert, WriteToSink, sink);
      job.bytesOut = static_cast<uint64_t>(dcafft_output_size(doc));
      if (status == DCAFFT_ERR_WRITE) {
        job.outcome = Outcome::kFailed;
        if (direct != nullptr) {  // reported once, for standard output, at the end
          job.reason = "standard output: cannot write: " + Reason(direct->error());
          return;
        }
        return Fail(job, host::TempDirectory(), "cannot hold the output: " + Reason(job.held->error()));
      }
      if (status != DCAFFT_OK) return Fail(job, path, dcafft_errmsg(doc));
    }
    NoteCodePages(job, doc, path);
    if (job.outcome == Outcome::kPending && report_.open()) job.sha256 = dcafft_sha256(doc);
  }

  // The page the text was read in, the one the document declares, and a
  // warning where it declares one this build does not have.
  void NoteCodePages(Job& job, dcafft_doc* doc, const std::string& path) {
    if (*dcafft_codepage_used(doc) != '\0') job.codepage = dcafft_codepage_used(doc);
    job.declaredCodePage = dcafft_codepage_declared(doc);
    if (const unsigned missing = dcafft_codepage_unavailable(doc); missing != 0)
      progress_.Print(Line(path, "warning: declares code page " + std::to_string(missing) +
                                     ", which this build does not have; read as " + job.codepage));
  }

  // A conversion to a file that failed: the failure is the output's when
  // the library names one (refused, or not written), else the input's.
  void FailConversion(Job& job, dcafft_doc* doc, int status) {
    TakeOutputs(job, doc);  // pictures completed before the failure
    const std::string output = dcafft_errpath(doc);
    if (status == DCAFFT_ERR_EXISTS)  // errno 0: the output is the document itself
      return Fail(job, output.empty() ? job.target.string() : output, dcafft_errno(doc) == EEXIST ? kExists : kIsInput);
    if (status == DCAFFT_ERR_WRITE && !output.empty()) return Fail(job, output, "cannot write: " + Reason(dcafft_errno(doc)));
    Fail(job, job.input.path, dcafft_errmsg(doc));
  }

  void TakeOutputs(Job& job, dcafft_doc* doc) {
    const int made = dcafft_output_files(doc);
    for (int i = 0; i < made; ++i) {
      OutputFile file;
      file.path = dcafft_output_path(doc, i);
      file.size = static_cast<uint64_t>(std::max(dcafft_output_file_size(doc, i), 0LL));
      file.sha256 = dcafft_output_sha256(doc, i);
      if (options_.preserveTimes && job.input.path != "-") {
        std::error_code error;
        fs::last_write_time(file.path, fs::last_write_time(job.input.path, error), error);
        if (error) Fail(job, file.path, "cannot set its time: " + error.message());
      }
      job.outputs.push_back(std::move(file));
    }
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
    const bool namedFile = !options_.output.empty() && options_.output != "-" && job.target == options_.output;
    dcafft_set_pictures(doc, namedFile ? DCAFFT_PICTURES_NAMED_WHEN_ONE : DCAFFT_PICTURES_NUMBERED);
    const int status = dcafft_convert_to_file(doc, &convert, named.string().c_str());
    job.bytesOut = static_cast<uint64_t>(dcafft_output_size(doc));
    const int made = dcafft_output_files(doc);
    if (made > 0) Committed(named.parent_path());
    if (status != DCAFFT_OK) return FailConversion(job, doc, status);
    TakeOutputs(job, doc);
  }

  void Committed(const fs::path& dir) {
    if (!syncLater_) return;
    std::lock_guard<std::mutex> guard(committedLock_);
    committedIn_.insert(dir);
  }

  const Options& options_;
  Progress& progress_;
  Report& report_;
  const bool syncLater_;
  const bool pictures_;  // a file per page, beside the target
  dcafft_convert_options convert_;
  dcafft_page_options page_;
  std::set<FileIdentity> inputs_;  // no output may be one of these
  std::mutex committedLock_;
  std::set<fs::path> committedIn_;  // folders of outputs that SyncOutputs must put on the disk
  int folder_ = -1;                 // the output folder, held open; -1 for none
  dev_t folderDevice_ = 0;
};

}  // namespace

int ConvertAll(const Options& options, std::vector<Input> inputs, bool failed) {
  fs::path folder;
  std::vector<Job> jobs = PlanJobs(options, std::move(inputs), &folder);
  if (!options.outdir.empty() && !options.dryRun) {
    std::error_code made;
    fs::create_directories(options.outdir, made);
    if (made || !fs::is_directory(options.outdir)) {
      std::fprintf(stderr, "%s\n",
                   Line(options.outdir, "cannot create: " + (made ? made.message() : "not a directory")).c_str());
      return kSomeFailed;
    }
  }
  Report report;
  if (!options.report.empty() && !options.dryRun && !report.Open(options.report)) {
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
  Batch batch(options, progress, report, jobs, options.dryRun ? fs::path() : folder);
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
  // Side by side into files, every output's name is looked up first.
  const bool lookFirst = threads > 1 && !options.dryRun &&
                         std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return !job.target.empty(); });
  std::atomic<size_t> nextLook{0};
  Meeting looked(threads);
  const auto work = [&] {
    if (lookFirst) {
      try {
        for (size_t i; (i = nextLook++) < jobs.size();) batch.LookUp(jobs[i]);
      } catch (...) {
        nextLook = jobs.size();
        looked.CountDown();  // the others are not kept waiting
        throw;
      }
      looked.ArriveAndWait();
    }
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
  // What a worker throws (memory running out) is thrown again here, once
  // every worker has ended.
  std::mutex thrownLock;
  std::exception_ptr thrown;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> guard(thrownLock);
      if (!thrown) thrown = std::current_exception();
      next = jobs.size();  // the others stop at their next input
    }
  };
  std::vector<std::thread> workers;
  try {
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(guarded);
  } catch (...) {  // a thread that cannot be started: those that were end
    next = jobs.size();
    nextLook = jobs.size();
    if (lookFirst) looked.CountDown(threads - workers.size());
    for (auto& w : workers) w.join();
    throw;
  }
  guarded();
  for (auto& w : workers) w.join();
  if (thrown) std::rethrow_exception(thrown);
  progress.Finish();

  bool allConverted = !failed;
  std::vector<size_t> counts(kOutcomes, 0);
  for (const Job& job : jobs) {
    allConverted = allConverted && job.outcome != Outcome::kFailed;
    ++counts[static_cast<size_t>(job.outcome)];
  }
  if (!options.dryRun && !batch.SyncOutputs()) allConverted = false;
  if (out.error() != 0) {
    std::fprintf(stderr, "dcafft: standard output: cannot write: %s\n", Reason(out.error()).c_str());
    allConverted = false;
  }
  if (!report.Close()) {
    std::fprintf(stderr, "%s\n", Line(options.report, "cannot write: " + Reason(errno)).c_str());
    allConverted = false;
  }
  if (jobs.size() > 1 && !options.quiet) {
    std::string summary = SummaryLine(counts);
    if (options.dryRun) summary.insert(8, "dry run: ");
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  return allConverted ? kAllConverted : kSomeFailed;
}

}  // namespace dcafft::command
