// libdcafft-convert: converting, into a callback, memory, a file or PNG's
// pictures, and the settings conversions to files take.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "analyze/identify_json.h"
#include "codepages/code_page.h"
#include "convert/document.h"
#include "host/buffer_option.h"
#if DCAFFT_HOST_SHEETS
#include "render/sheets/sheets_plugin.h"
#endif
#include "system/digest.h"
#include "system/file_names.h"
#include "system/os_calls.h"
#include "system/temp_file_registry.h"
#include "system/times.h"

using namespace dcafft::library;

namespace {

// Hands the output to the caller's routine. A nonzero return from it refuses the write and is
// remembered, so the routine is not called again even if a renderer goes on writing.
class CallbackSink final : public Sink {
 public:
  CallbackSink(dcafft_write_fn write, void* user) : write_(write), user_(user) {}
  bool Write(std::string_view bytes) override {
    if (stopped_) return false;
    // An empty write succeeds without a call, so the routine never gets a size of 0.
    if (bytes.empty()) return true;
    stopped_ = write_(user_, bytes.data(), bytes.size()) != 0;
    return !stopped_;
  }

 private:
  dcafft_write_fn write_;
  void* user_;
  bool stopped_ = false;
};

// Passes bytes on, counting those taken, and tells the handle's progress
// routine how far the document has been read.
class CountingSink final : public Sink {
 public:
  CountingSink(Sink& to, dcafft_doc* doc, const FileSource& source) : to_(to), doc_(doc), source_(source) {}
  bool Write(std::string_view bytes) override {
    // The stop is looked at first, so nothing more reaches the sink once it is seen. Relaxed order
    // is enough, as the flag publishes no other data.
    if (doc_->stopAsked.load(std::memory_order_relaxed) || !to_.Write(bytes)) return false;
    // Counted after the sink took the bytes, so a refused write adds nothing. The sum is kept in
    // the handle and therefore runs on from one picture to the next.
    doc_->outputSize += static_cast<long long>(bytes.size());
    if (doc_->progress != nullptr) {
      // A position that is not known is told as 0, not as the marker's value.
      const uint64_t at = source_.at == FileSource::kUnknown ? 0 : source_.at;
      doc_->progress(doc_->progressUser, static_cast<long long>(at), doc_->size);
    }
    return !doc_->stopAsked.load(std::memory_order_relaxed);  // a stop ends it as a refused write
  }

 private:
  // References to what the caller of the constructor owns: the sink and the source must outlive
  // this counter.
  Sink& to_;
  dcafft_doc* doc_;
  const FileSource& source_;
};

// Each picture's bytes passed on through a CountingSink: PNG tells its
// progress and heeds dcafft_stop as the other formats do.
class CountingSheets final : public SheetFiles {
 public:
  CountingSheets(SheetFiles& to, dcafft_doc* doc, const FileSource& source) : to_(to), doc_(doc), source_(source) {}
  Sink* Open(int sheet) override {
    Sink* sink = to_.Open(sheet);
    if (sink == nullptr) return nullptr;
    // Each picture gets a counter of its own around its own sink. The pointer returned leads into
    // counted_ and holds until Close or the next Open.
    counted_.emplace(*sink, doc_, source_);
    return &*counted_;
  }
  bool Close(int sheet) override {
    // Dropped before the picture is closed, because it refers to the sink that
    // SheetPictures::Close destroys.
    counted_.reset();
    return to_.Close(sheet);
  }

 private:
  SheetFiles& to_;
  dcafft_doc* doc_;
  const FileSource& source_;
  std::optional<CountingSink> counted_;
};

// How the handle's output files are made: never over the document.
AtomicOutputFile::Options OutputOptions(const dcafft_doc* doc) {
  AtomicOutputFile::Options options{doc->durability, doc->replace, std::nullopt};
  FileIdentity document;
  // The document is known by its open descriptor, not by a path, so an output path spelled
  // differently can still be recognised as the document. When the identity cannot be had, keep
  // stays empty.
  if (IdentityOf(doc->fd, &document)) options.keep = document;
  return options;
}

// An output file with, when the options ask, the SHA-256 of the bytes
// written to it, taken as they go.
class OutputFile final : public Sink {
 public:
  // Null with *failure set, as AtomicOutputFile::Create's.
  static std::unique_ptr<OutputFile> Create(const dcafft_doc* doc, const std::string& path, bool digest,
                                            Failure* failure) {
    auto file = AtomicOutputFile::Create(path, failure, OutputOptions(doc));
    if (file == nullptr) {
      failure->path = path;  // as given, which the system's form need not keep byte for byte
      return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(file), digest));
  }
  bool Write(std::string_view bytes) override {
    // Sets refused_ and returns false in one expression. ConvertToFile reads the flag later to
    // tell this file's failure from another's.
    if (!file_->Write(bytes)) return !(refused_ = true);
#if DCAFFT_HOST_DIGEST
    // Only bytes the file accepted are hashed, so the digest and written() speak of the same
    // bytes.
    if (digest_) digest_->Update(bytes);
#endif
    return true;
  }
  // Names the file and records it in doc's outputs; false with *failure
  // set.
  bool Commit(dcafft_doc* doc, Failure* failure) {
    // The record made first: once the file has its name nothing may fail.
    dcafft_doc::Output record{path_, 0, {}};
#if DCAFFT_HOST_DIGEST
    if (digest_) record.sha256 = digest_->HexDigest();
#endif
    // Room for one more is taken now, so that push_back below need not allocate and cannot throw
    // after the file has its name.
    doc->outputs.reserve(doc->outputs.size() + 1);
    if (!file_->Commit(failure)) {
      failure->path = path_;
      return false;
    }
    // Fills in the 0 the record was made with; it is added to the outputs only after a successful
    // Commit, so a file that was not named is never listed.
    record.size = static_cast<long long>(file_->written());
    doc->outputs.push_back(std::move(record));
    return true;
  }
  long long written() const { return static_cast<long long>(file_->written()); }
  bool refused() const { return refused_; }  // a write failed

 private:
  OutputFile(std::string path, std::unique_ptr<AtomicOutputFile> file, [[maybe_unused]] bool digest)
      : path_(std::move(path)), file_(std::move(file)) {
#if DCAFFT_HOST_DIGEST
    if (digest) digest_.emplace();
#endif
  }
  std::string path_;
  std::unique_ptr<AtomicOutputFile> file_;
  bool refused_ = false;
#if DCAFFT_HOST_DIGEST
  std::optional<Sha256> digest_;
#endif
};

// The pictures of one document's sheets, STEM-1.png, STEM-2.png..., each
// complete under its name only once drawn.
class SheetPictures final : public SheetFiles {
 public:
  // One file is open at a time: Open makes it, the renderer writes to it and Close names it and
  // lets it go. The first failure is kept in failed_ for PicturesToFiles to report.
  SheetPictures(std::string stem, dcafft_doc* doc, bool digest) : stem_(std::move(stem)), doc_(doc), digest_(digest) {}
  Sink* Open(int sheet) override {
    if (failed_) return nullptr;  // none after the first that failed
    const std::string path = stem_ + "-" + std::to_string(sheet) + ".png";
    // On failure file_ is null and failed_ is set, so this call returns null, as do later ones,
    // and a Close that follows returns false.
    file_ = OutputFile::Create(doc_, path, digest_, &failed_);
    return file_.get();
  }
  bool Close(int) override {
    if (file_ == nullptr) return false;
    // Taken before the file is let go, and whether or not it can be named, so the total counts the
    // bytes of a picture whose Commit fails too.
    written_ += file_->written();
    const bool done = file_->Commit(doc_, &failed_);
    // Let go on failure as well: a file that was not committed is removed by its destructor.
    file_.reset();
    return done;
  }
  long long written() const { return written_; }
  // The first picture that could not be made or named; none when every
  // one was.
  const Failure& failed() const { return failed_; }

 private:
  std::string stem_;
  dcafft_doc* doc_;
  bool digest_;
  std::unique_ptr<OutputFile> file_;
  Failure failed_;
  long long written_ = 0;
};

// Works on a copy, so the caller's struct is not changed. The strings are not copied and must last
// until the conversion returns.
dcafft_convert_options OptionsOrDefaults(const dcafft_convert_options* given) {
  dcafft_convert_options options;
  dcafft_convert_options_init(&options);
  if (given != nullptr) options = *given;
  if (options.format == nullptr) options.format = "text";
  return options;
}

// Checks the options and runs one conversion into sink, or for PNG into
// sheets.
int Convert(dcafft_doc* doc, const dcafft_convert_options& options, Sink& sink,
            SheetFiles* sheets = nullptr) {
  // Results of the conversion before are cleared ahead of any check, so that a refused one does
  // not show them as its own.
  doc->sha256.clear();
  doc->outputSize = 0;
  doc->outputs.clear();  // PNG's pictures come while converting
  // A stop that ended an earlier conversion with this handle must not end this one.
  doc->stopAsked = false;
  // From here on format->render is known not to be null, as FormatNamed leaves out rows without
  // one.
  const FormatInfo* format = FormatNamed(options.format);
  if (format == nullptr) return doc->Fail(DCAFFT_ERR_FORMAT, std::string("no such format: ") + options.format);
  if (format->filePerPage && sheets == nullptr)
    return doc->Fail(DCAFFT_ERR_FORMAT, std::string(format->name) +
                                            " makes a file per page: only a conversion to a file makes it");
  // The limit is 1 << 20 = 1048576: that number passes and 1048577 is refused. 0, which
  // dcafft_convert_options_init sets, passes as well.
  if (options.buffer_kb > (1u << 20))
    return doc->Fail(DCAFFT_ERR_ARGUMENT, "the buffer size takes a number from 1 to 1048576");
  std::string error;
  const char* const pageName = options.codepage != nullptr ? options.codepage : kDefaultCodePageName;
  const CodePage* page = SharedCodePage(pageName, &error);
  if (page == nullptr) return doc->Fail(DCAFFT_ERR_CODEPAGE, error);
  // A page named holds; without one the document's declarations are followed.
  doc->codePages = {};
  doc->codePages.follow = options.codepage == nullptr;
  doc->codePages.used = pageName;
  // The options are checked first, so a wrong name is told without needing the module. HaveModule,
  // Identified and Rewind leave their failure in the handle, whose status is passed on.
  if (!HaveModule(doc)) return doc->status();
  // Strict converts only what is identified as Final-Form Text; anything else ends here, before a
  // byte of output is written.
  if (options.strict) {
    Identification id;
    if (Identified(doc, &id) != DCAFFT_OK) return doc->status();
    if (id.verdict != Verdict::kFinalFormText)
      return doc->Fail(DCAFFT_ERR_NOT_FFT, std::string(VerdictText(id.verdict)) + " (confidence " +
                                               ConfidenceText(id.confidence) + "); not converted");
  }
  FileSource source;
  if (!Rewind(doc, source)) return doc->status();
  // The source gets the flag too, because CountingSink looks at it only when something is written,
  // and a long stretch of input may yield no output.
  source.stop = &doc->stopAsked;
  // Progress is told from two places: this hook, for reading, and CountingSink, after each write.
  // Both give the same user pointer and document size.
  if (doc->progress != nullptr)
    source.onRead = [doc](uint64_t at) { doc->progress(doc->progressUser, static_cast<long long>(at), doc->size); };
#if DCAFFT_HOST_DIGEST
  // The digest of the document, not of the output. The hook holds a reference to this local, so it
  // must stay alive while the source is read.
  std::optional<Sha256> digest;
  if (options.sha256) {
    digest.emplace();
    source.onFreshBytes = [&digest](std::string_view bytes) { digest->Update(bytes); };
  }
#else
  if (options.sha256) return doc->Fail(DCAFFT_ERR_ARGUMENT, "SHA-256 is not built into this program");
#endif
  const ThreadBufferOption buffer(options.buffer_kb);
  // Must follow source, to which it keeps a reference. For PNG it wraps a sink that
  // PicturesToFiles ignores, and the pictures go through countedSheets instead.
  CountingSink counted(sink, doc, source);
  std::optional<CountingSheets> countedSheets;
  if (sheets != nullptr) countedSheets.emplace(*sheets, doc, source);
  // HTML and PDF are UTF-8: a title from a name of other bytes is shown
  // as far as it is text.
  const std::string title = Utf8Display(options.title != nullptr ? options.title : doc->title);
  // The language of the page the text is read in: where the page is not
  // named, the one the document declares, as identify saw it when asked.
  std::string languagePage = pageName;
  // A page named in the options wins. If none is named and an earlier identification found 273
  // declared, languagePage becomes CodePageNameOf(273); without a declaration the default page
  // stays.
  if (options.codepage == nullptr && doc->identification && doc->identification->evidence.declaredCodePage != 0)
    languagePage = CodePageNameOf(doc->identification->evidence.declaredCodePage);
  // A language set with dcafft_set_language goes before the one derived from the page.
  const std::string language = !doc->language.empty() ? doc->language : CodePageLanguage(languagePage);
  // Must exist before render runs, so that an exception thrown inside a library's callback can be
  // kept here and not unwind through that library.
  HeldExceptionScope held;
  const Conversion c =
      format->render({*doc->module, source, *page, counted, title, language, doc->setup,
                      countedSheets ? &*countedSheets : nullptr, &doc->codePages, doc->reflow, doc->width,
                      SourceDateEpoch()});
  // Before the outcome is looked at, so that std::bad_alloc from a sink reaches the catch of the
  // calling C function and is told as no memory, not as a failed write.
  held.RethrowHeld();  // what a sink threw in a library's callback
  // Tested before the outcome: a stop makes the sinks refuse, which a renderer would report as
  // kWriteFailed. A stop that arrives just as the renderer finishes also counts as stopped.
  if (doc->stopAsked) return doc->Fail(DCAFFT_ERR_STOPPED, "stopped");
  switch (c.outcome) {
    case Conversion::kDone:
#if DCAFFT_HOST_DIGEST
      // Set on success alone; after a failure dcafft_sha256 gives an empty string.
      if (digest) doc->sha256 = digest->HexDigest();
#endif
      return doc->Succeed();
    case Conversion::kReadFailed: return doc->Fail(Failed(Failure::kRead, c.reason, c.error));
    case Conversion::kNoMemory: return doc->Fail(DCAFFT_ERR_NOMEM, c.reason);
    case Conversion::kCannotDraw: return doc->Fail(DCAFFT_ERR_FORMAT, c.reason);
    case Conversion::kScratchFailed: return doc->Fail(Failed(Failure::kWrite, c.reason, c.error));
    case Conversion::kWriteFailed: break;
  }
  return doc->Fail(DCAFFT_ERR_WRITE, "cannot write");
}

// Converts into numbered pictures beside path, then replaces Convert's general error by the
// picture's own and renames a lone picture if the handle asks for it.
int PicturesToFiles(dcafft_doc* doc, const dcafft_convert_options& options, const char* path) {
  std::filesystem::path stem(path);
  // Takes off the last extension only: out/letter.v2.png gives the stem out/letter.v2 and the
  // pictures out/letter.v2-1.png, out/letter.v2-2.png.
  stem.replace_extension();
  SheetPictures pictures(stem.string(), doc, options.sha256 != 0);
  StringSink unused;
  const int status = Convert(doc, options, unused, &pictures);
  // The files' own total takes the place of what CountingSink added up, after a failure too.
  doc->outputSize = pictures.written();
  if (status == DCAFFT_ERR_WRITE && pictures.failed()) return doc->Fail(pictures.failed());
  // The rename needs success, DCAFFT_PICTURES_NAMED_WHEN_ONE and exactly one picture. With two
  // pictures both keep their numbers and path itself is not made.
  if (status != DCAFFT_OK || !doc->namedWhenOne || doc->outputs.size() != 1) return status;
  // One page: its picture, complete under STEM-1.png, takes path.
  Failure failure;
  // Given the same options as the pictures, so the replace setting and the protection of the
  // document hold for path too.
  if (!RenameOutput(doc->outputs.front().path, path, OutputOptions(doc), &failure)) {
    failure.path = path;
    return doc->Fail(std::move(failure));
  }
  // Changed only after the rename worked; until then the record names STEM-1.png.
  doc->outputs.front().path = path;
  return status;
}

int ConvertToFile(dcafft_doc* doc, const dcafft_convert_options& options, const char* path) {
  // Cleared here as well as in Convert, since a failure before Convert is reached must not leave
  // the last conversion's results in the handle.
  doc->outputs.clear();
  doc->sha256.clear();
  doc->outputSize = 0;
  doc->outputs.clear();  // PNG's pictures come while converting
  const FormatInfo* format = FormatNamed(options.format);
  // Nothing is converted that could not be written.
  if (OutputsAbandoned()) return doc->Fail(OutputAbandoned(path));
  // A null format is not refused here: Convert does that and gives the message.
  if (format != nullptr && format->filePerPage) return PicturesToFiles(doc, options, path);
  Failure failure;
  // Made before the conversion, so an output that cannot be created is told without converting the
  // document first.
  auto file = OutputFile::Create(doc, path, options.sha256 != 0, &failure);
  if (file == nullptr) return doc->Fail(std::move(failure));
  // On a full disk, for example, Write refuses and sets refused_, Convert returns
  // DCAFFT_ERR_WRITE, and Commit then supplies the file's own error in place of "cannot write".
  const int status = Convert(doc, options, *file);
  if (status == DCAFFT_ERR_STOPPED) return status;  // the file's destructor removes what it made
  // A write that failed is told by the file's own error; a renderer's own
  // file that failed leaves the output unnamed.
  if ((status == DCAFFT_OK || (status == DCAFFT_ERR_WRITE && file->refused())) && !file->Commit(doc, &failure))
    return doc->Fail(std::move(failure));
  return status;  // on failure the file's destructor removes what it made
}

}  // namespace

extern "C" {

void dcafft_convert_options_init(dcafft_convert_options* options) {
  // All null or zero: a null format is later read as "text", and a null code page means that the
  // document's declarations are followed.
  if (options != nullptr) *options = dcafft_convert_options{nullptr, nullptr, 0, nullptr, 0, 0};
}

// The digest of the document read, where dcafft_output_sha256 gives that of an output file. The
// pointer belongs to the handle and holds until the next conversion clears the string.
const char* dcafft_sha256(const dcafft_doc* doc) { return doc == nullptr ? "" : doc->sha256.c_str(); }

// Convert starts it as the page asked for, or the default, and hands the record to the renderer.
const char* dcafft_codepage_used(const dcafft_doc* doc) { return doc == nullptr ? "" : doc->codePages.used.c_str(); }

unsigned dcafft_codepage_declared(const dcafft_doc* doc) { return doc == nullptr ? 0 : doc->codePages.declared; }

unsigned dcafft_codepage_unavailable(const dcafft_doc* doc) {
  return doc == nullptr ? 0 : doc->codePages.unavailable;
}


int dcafft_convert(dcafft_doc* doc, const dcafft_convert_options* options, dcafft_write_fn write,
                   void* user) {
  // Tested outside Guarded, because the body reports its failures through doc.
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (write == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no output callback");
    if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
    try {
      CallbackSink sink(write, user);
      return Convert(doc, OptionsOrDefaults(options), sink);
    } catch (const std::bad_alloc&) {
      return doc->Fail(NoMemory());
    }
  });
}

int dcafft_convert_to_file(dcafft_doc* doc, const dcafft_convert_options* options, const char* path) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (path == nullptr || *path == '\0') return doc->Fail(DCAFFT_ERR_ARGUMENT, "no output path");
    if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
    // The umask belongs to the whole process, and umask(2) tells it only by setting another, so it
    // is noted once however many threads convert.
    static std::once_flag umaskNoted;
    std::call_once(umaskNoted, NoteUmask);
    try {
      return ConvertToFile(doc, OptionsOrDefaults(options), path);
    } catch (const std::bad_alloc&) {
      return doc->Fail(NoMemory());
    }
  });
}

int dcafft_convert_to_memory(dcafft_doc* doc, const dcafft_convert_options* options, char** output,
                             size_t* size) {
  return Guarded(doc, [&]() -> int {
    // Cleared before the other checks, so a caller finds null and 0 after any failure.
    if (output != nullptr) *output = nullptr;
    if (size != nullptr) *size = 0;
    if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
    if (output == nullptr || size == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no place for the result");
    if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
    try {
      // The whole result is gathered here and then copied for the caller, so for a moment memory
      // holds it twice.
      StringSink sink;
      const int status = Convert(doc, OptionsOrDefaults(options), sink);
      if (status != DCAFFT_OK) return status;
      *output = CopyOut(sink.text);
      if (*output == nullptr) return doc->Fail(NoMemory());
      *size = sink.text.size();
      return DCAFFT_OK;
    } catch (const std::bad_alloc&) {
      return doc->Fail(NoMemory());
    }
  });
}

// Kept in the handle and read by OutputOptions, so it holds for later conversions to files. An
// unknown value leaves the setting as it was.
int dcafft_set_sync(dcafft_doc* doc, int sync) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (sync != DCAFFT_SYNC_EACH && sync != DCAFFT_SYNC_LATER)
      return doc->Fail(DCAFFT_ERR_ARGUMENT, "no such way to sync: " + std::to_string(sync));
    doc->durability = sync == DCAFFT_SYNC_LATER ? AtomicOutputFile::Durability::kLater
                                                : AtomicOutputFile::Durability::kEachFile;
    return doc->Succeed();
  });
}

void dcafft_page_options_init(dcafft_page_options* page) {
  if (page == nullptr) return;
  // The defaults come from PageSetup itself, the same ones dcafft_set_page starts from.
  const PageSetup defaults;
  *page = dcafft_page_options{defaults.width, defaults.height, defaults.margin,
                              static_cast<unsigned>(defaults.dpi)};
}

int dcafft_set_page(dcafft_doc* doc, const dcafft_page_options* page) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    PageSetup setup;
    // A null page keeps the defaults and so undoes an earlier setting.
    if (page != nullptr) {
      setup.width = page->width;
      setup.height = page->height;
      setup.margin = page->margin;
      // Capped before the cast, as a large unsigned value need not fit an int: 4294967295 becomes
      // 1048576, which PageSetupProblem then judges.
      setup.dpi = static_cast<int>(std::min(page->dpi, 1u << 20));
    }
    // Checked on the local copy, so a refused setup leaves the handle's old one in force.
    if (const std::string problem = PageSetupProblem(setup); !problem.empty())
      return doc->Fail(DCAFFT_ERR_ARGUMENT, problem);
    doc->setup = setup;
    return doc->Succeed();
  });
}

int dcafft_set_language(dcafft_doc* doc, const char* language) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    // Null and "" both clear the language, and Convert then derives it from the code page.
    const std::string tag = language != nullptr ? language : "";
    if (!tag.empty())
      if (const std::string problem = LanguageTagProblem(tag); !problem.empty())
        return doc->Fail(DCAFFT_ERR_ARGUMENT, problem);
    doc->language = tag;
    return doc->Succeed();
  });
}

int dcafft_set_reflow(dcafft_doc* doc, int reflow, unsigned width) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    // 0 stands for no width given; 1 to 9 are refused.
    if (width != 0 && width < 10)
      return doc->Fail(DCAFFT_ERR_ARGUMENT, "the width takes 0 or a number from 10 up: " + std::to_string(width));
    // A width turns reflow on by itself: reflow 0 with width 60 gives true and 60, while reflow 1
    // with width 0 gives true and 0.
    doc->reflow = reflow != 0 || width != 0;
    doc->width = width;
    return doc->Succeed();
  });
}

// Takes no handle: it concerns the temporary files of the whole process. ConvertToFile asks
// OutputsAbandoned before it makes a file.
void dcafft_abandon_outputs(void) { AbandonTempFiles(); }

void dcafft_release_caches(void) {
#if DCAFFT_HOST_SHEETS
  dcafft::host::ReleaseLoadedFontCaches();  // cairo's and fontconfig's, where a conversion loaded them
#endif
}

void dcafft_stop(dcafft_doc* doc) {
  // Just an atomic store, without Guarded, so it can come from another thread or from the progress
  // routine. It does not wait: the conversion may still be running when this returns.
  if (doc != nullptr) doc->stopAsked.store(true, std::memory_order_relaxed);
}

int dcafft_set_progress(dcafft_doc* doc, dcafft_progress_fn progress, void* user) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    // A null routine turns progress off, as Convert and CountingSink test for it before each use.
    doc->progress = progress;
    doc->progressUser = user;
    return doc->Succeed();
  });
}

long long dcafft_output_size(const dcafft_doc* doc) { return doc == nullptr ? -1 : doc->outputSize; }

int dcafft_output_files(const dcafft_doc* doc) {
  return doc == nullptr ? -1 : static_cast<int>(doc->outputs.size());
}

const char* dcafft_output_path(const dcafft_doc* doc, int i) {
  // A null handle or an index out of range gives "", never null. The pointer holds until the
  // handle's outputs are next cleared or changed.
  if (doc == nullptr || i < 0 || static_cast<size_t>(i) >= doc->outputs.size()) return "";
  return doc->outputs[static_cast<size_t>(i)].path.c_str();
}

long long dcafft_output_file_size(const dcafft_doc* doc, int i) {
  if (doc == nullptr || i < 0 || static_cast<size_t>(i) >= doc->outputs.size()) return -1;
  return doc->outputs[static_cast<size_t>(i)].size;
}

// Also empty for a file whose conversion did not ask for SHA-256.
const char* dcafft_output_sha256(const dcafft_doc* doc, int i) {
  if (doc == nullptr || i < 0 || static_cast<size_t>(i) >= doc->outputs.size()) return "";
  return doc->outputs[static_cast<size_t>(i)].sha256.c_str();
}

int dcafft_set_pictures(dcafft_doc* doc, int pictures) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (pictures != DCAFFT_PICTURES_NUMBERED && pictures != DCAFFT_PICTURES_NAMED_WHEN_ONE)
      return doc->Fail(DCAFFT_ERR_ARGUMENT, "no such way to name pictures: " + std::to_string(pictures));
    // Read by PicturesToFiles after the pictures are made, so it changes only the name of a lone
    // picture, not how it is drawn.
    doc->namedWhenOne = pictures == DCAFFT_PICTURES_NAMED_WHEN_ONE;
    return doc->Succeed();
  });
}

int dcafft_set_replace(dcafft_doc* doc, int replace) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (replace != DCAFFT_REPLACE_NEVER && replace != DCAFFT_REPLACE_EXISTING)
      return doc->Fail(DCAFFT_ERR_ARGUMENT, "no such way to replace: " + std::to_string(replace));
    // Reaches the files through OutputOptions, for new outputs and for the rename of a lone
    // picture alike.
    doc->replace = replace == DCAFFT_REPLACE_EXISTING ? AtomicOutputFile::Replace::kExisting
                                                      : AtomicOutputFile::Replace::kNever;
    return doc->Succeed();
  });
}

}  // extern "C"
