// libdcafft-convert: the C API over the host's own pieces (module loading,
// the file object, identify, info, the renderers), so that the library and
// the command convert alike.
#include "dcafft/convert.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analyze/identify.h"
#include "analyze/identify_json.h"
#include "analyze/info.h"
#include "codepages/code_page.h"
#include "host/buffer_option.h"
#include "host/file_source.h"
#include "host/module.h"
#include "render/formats.h"
#include "render/paper.h"
#include "system/digest.h"
#include "system/file_names.h"
#include "system/os_calls.h"
#include "system/output_file.h"
#include "system/temp_file_registry.h"

using namespace dcafft::host;

// The state a caller's handle keeps between calls. The setters change how later conversions run, a
// conversion leaves its results here, and Fail and Succeed record how the last call went. Nothing
// in it is locked, so one handle serves one call at a time.
struct dcafft_doc {
  int status = DCAFFT_OK;
  std::string message;
  std::string modulePath;         // empty: beside this library
  std::optional<Module> module;   // loaded when first needed
  std::string build;              // the module's build stamp, once asked
  // -1 means no document is open. The entry points that read the document test for this first, so
  // a handle left by a failed open is refused there and not read from.
  int fd = -1;
  uint64_t origin = 0;
  int64_t size = -1;  // bytes from origin to the end when opened
  std::string label;  // the name: the path, "fd", "memory" or the caller's
  std::string title;  // the HTML and PDF title by default
  std::optional<Identification> identification;  // the first answer
  PageSetup setup;
  AtomicOutputFile::Durability durability = AtomicOutputFile::Durability::kEachFile;
  AtomicOutputFile::Replace replace = AtomicOutputFile::Replace::kNever;
  // dcafft_digest sets it too, without a conversion. Both clear it before they start, so after a
  // failure it is empty and does not hold an older document's digest.
  std::string sha256;  // of the input, from the last conversion that asked
  // Counted up by CountingSink while a conversion runs. For a format with a file per page it is
  // replaced at the end by the total of the pictures.
  long long outputSize = 0;
  dcafft_progress_fn progress = nullptr;
  void* progressUser = nullptr;
  struct Output {
    std::string path;
    long long size;
    std::string sha256;  // of the bytes written, when the options asked
  };
  // Pointers given out by dcafft_output_path and dcafft_output_sha256 point into these entries, so
  // they end with the next conversion, which clears the list, or with the handle.
  std::vector<Output> outputs;  // of the last dcafft_convert_to_file

  // The handle owns both its descriptor and its module. Either may be absent: the descriptor after
  // a failed open, the module when no call has needed it.
  ~dcafft_doc() {
    if (fd >= 0) close(fd);
    if (module) UnloadModule(*module);
  }
  // Returns the code it was given, so that a caller can record a failure and leave in one
  // statement.
  int Fail(int code, std::string why) {
    status = code;
    message = std::move(why);
    return code;
  }
  // Clears the message as well, so that dcafft_errmsg does not show an old failure after a call
  // that went well.
  int Succeed() {
    status = DCAFFT_OK;
    message.clear();
    return DCAFFT_OK;
  }
};

namespace {

// The names of the formats this build makes, in the table's order, ending
// in null.
const std::vector<const char*>& FormatNames() {
  // Built once and kept for the life of the process, because dcafft_formats hands the array itself
  // to C callers, who neither copy nor free it.
  static const std::vector<const char*> names = [] {
    std::vector<const char*> made;
    size_t count = 0;
    const FormatInfo* formats = Formats(&count);
    for (size_t i = 0; i < count; ++i)
      if (formats[i].render != nullptr) made.push_back(formats[i].name);
    made.push_back(nullptr);
    return made;
  }();
  return names;
}

// A format this build makes; null for another name.
const FormatInfo* FormatNamed(const char* name) {
  // The table may also list a format with no renderer. FindFormat finds it, but here it counts as
  // unknown, so that Convert does not call a null render.
  const FormatInfo* format = FindFormat(name);
  return format != nullptr && format->render != nullptr ? format : nullptr;
}

std::string Reason(int error) { return std::strerror(error); }

// Copies with malloc, so that the caller can release the result with dcafft_free. The length comes
// from the string and not from a search for a zero, so zero bytes inside, as a PDF may have, are
// kept. Empty text still gives one byte, the ending zero, so null means that memory ran out.
char* CopyOut(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Once this succeeds the caller has a handle even if the open then fails. The reason can be read
// from it, and it must still be closed. Without memory for the handle itself, *doc is null.
int NewDocument(dcafft_doc** doc, const char* modulePath) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  *doc = new (std::nothrow) dcafft_doc;
  if (*doc == nullptr) return DCAFFT_ERR_NOMEM;
  if (modulePath != nullptr) (*doc)->modulePath = modulePath;
  return DCAFFT_OK;
}

// Moves the descriptor from the file object to the handle. Clearing ownsFd leaves one owner;
// otherwise the descriptor would be closed with the file object, while the handle still had to
// read from it.
int TakeSource(dcafft_doc* doc, FileSource& source) {
  doc->fd = source.fd;
  source.ownsFd = false;
  doc->origin = source.origin;
  doc->size = source.sizeAtOpen;
  return doc->Succeed();
}

// Loads the module on first use; false, with the handle's failure set,
// when it cannot be.
bool HaveModule(dcafft_doc* doc) {
  // A module once loaded stays until the handle is closed. A failed load is not remembered, so the
  // next call that needs the module tries again.
  if (doc->module) return true;
  std::string error;
  // The address of one of this library's own functions tells which loaded file it lies in, and so
  // where to look for the module. It is worked out once, since that place is the same for every
  // handle.
  static const std::string beside = ModuleBeside(reinterpret_cast<const void*>(&dcafft_open_path));
  doc->module = LoadModule(doc->modulePath.empty() ? beside : doc->modulePath, &error);
  if (!doc->module) doc->Fail(DCAFFT_ERR_MODULE, error);
  return doc->module.has_value();
}

// A file object over the handle's descriptor, from the start of the document.
bool Rewind(dcafft_doc* doc, FileSource& source) {
  source.fd = doc->fd;
  // The file object borrows the descriptor for one call. The handle keeps it, so that a document
  // can be converted or described several times.
  source.ownsFd = false;
  source.origin = doc->origin;
  source.sizeAtOpen = doc->size;
  // Earlier reads, or the copying in dcafft_open_memory, may have left the descriptor's position
  // elsewhere. Without this step a second conversion could start where the first one stopped.
  if (lseek(doc->fd, static_cast<off_t>(doc->origin), SEEK_SET) < 0) {
    doc->Fail(DCAFFT_ERR_READ, "cannot read: " + Reason(errno));
    return false;
  }
  return true;
}

// Reads the document on the first call and answers from the handle afterwards, so identify, info
// and a strict conversion share one analysis. A failed read stores nothing and is tried again. It
// lets bad_alloc through, so callers need their own catch.
int Identified(dcafft_doc* doc, Identification* id) {
  if (!doc->identification) {
    Identification fresh;
    int error = 0;
    if (!IdentifyDescriptor(doc->fd, doc->origin, &fresh, &error))
      return doc->Fail(DCAFFT_ERR_READ, "cannot read: " + Reason(error));
    doc->identification = std::move(fresh);
  }
  *id = *doc->identification;
  return DCAFFT_OK;
}

// identify's and info's JSON: make(identification, &failure) gives the
// object, or null with the reason in failure.
template <typename Make>
int JsonResult(dcafft_doc* doc, char** json, Make make) {
  // Cleared before anything can fail, so that the caller's pointer is null on each failure, even
  // when there is no handle to hold a reason.
  if (json != nullptr) *json = nullptr;
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (json == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no place for the result");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  try {
    Identification id;
    if (Identified(doc, &id) != DCAFFT_OK) return doc->status;
    std::string failure;
    // The code used when make gives null and leaves it alone. dcafft_info_json overwrites it, so
    // that a module that cannot be loaded is not reported as a read failure.
    int code = DCAFFT_ERR_READ;
    const nlohmann::ordered_json j = make(id, &failure, &code);
    // A failure to get memory inside make arrives as text, not as a code, so it is recognised by
    // its exact words. Changing that message elsewhere would turn it into the code above.
    if (j.is_null()) return doc->Fail(failure == "out of memory" ? DCAFFT_ERR_NOMEM : code, failure);
    // Names are checked for UTF-8 where they go in; nothing else may abort.
    *json = CopyOut(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } catch (const std::bad_alloc&) {
  }
  // Two cases meet here: CopyOut found no memory, or bad_alloc was thrown and the empty catch
  // above let control fall through. In both *json is still null.
  if (*json == nullptr) return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  return doc->Succeed();
}

// Hands output to the caller's C routine. A result other than 0 means stop, and the sink remembers
// it: later writes fail at once and the routine is not called again in that conversion.
class CallbackSink final : public Sink {
 public:
  CallbackSink(dcafft_write_fn write, void* user) : write_(write), user_(user) {}
  bool Write(std::string_view bytes) override {
    if (stopped_) return false;
    // Nothing to pass on counts as success, so the caller's routine never gets a call with size 0.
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
  // Holds references to the sink and the file object, so both must outlive it. In Convert the
  // source is the same one the renderer reads from, which is how the position seen here moves on.
  CountingSink(Sink& to, dcafft_doc* doc, const FileSource& source) : to_(to), doc_(doc), source_(source) {}
  bool Write(std::string_view bytes) override {
    if (!to_.Write(bytes)) return false;
    // Counted after the inner sink took the bytes, so a refused write adds nothing to the size and
    // causes no progress call.
    doc_->outputSize += static_cast<long long>(bytes.size());
    if (doc_->progress != nullptr) {
      // An unknown position is reported as 0, so the routine may see the number fall back and
      // should not count on it rising steadily.
      const uint64_t at = source_.at == FileSource::kUnknown ? 0 : source_.at;
      doc_->progress(doc_->progressUser, static_cast<long long>(at), doc_->size);
    }
    return true;
  }

 private:
  Sink& to_;
  dcafft_doc* doc_;
  const FileSource& source_;
};

// An output file with, when the options ask, the SHA-256 of the bytes
// written to it, taken as they go.
class OutputFile final : public Sink {
 public:
  // Null with errno's value in *error, as AtomicOutputFile::Create.
  static std::unique_ptr<OutputFile> Create(const dcafft_doc* doc, const std::string& path, bool digest,
                                            int* error) {
    // Takes the sync and replace choices from the handle at this moment, so the setters affect
    // files made after them.
    AtomicOutputFile::Options options{doc->durability, doc->replace, std::nullopt};
    FileIdentity document;
    // Tells the output file which file is the document, so that it can be kept from being replaced
    // by its own conversion. If the identity cannot be had, the field stays empty and the file is
    // made without it.
    if (IdentityOf(doc->fd, &document)) options.keep = document;
    auto file = AtomicOutputFile::Create(path, error, options);
    if (file == nullptr) return nullptr;
    // The constructor is private, so that Create is the one way in and an OutputFile always has an
    // open file behind it. That is why make_unique, which could not reach it, is not used.
    return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(file), digest));
  }
  bool Write(std::string_view bytes) override {
    if (!file_->Write(bytes)) return false;
#if DCAFFT_HOST_DIGEST
    // Comes after the file has taken the bytes, so the digest does not include a write that
    // failed.
    if (digest_) digest_->Update(bytes);
#endif
    return true;
  }
  // Names the file and records it in doc's outputs; false with errno's
  // value in *error.
  bool Commit(dcafft_doc* doc, int* error) {
    // Has to come first: a file that did not get its name must not appear among the outputs.
    if (!file_->Commit(error)) return false;
    std::string hex;
#if DCAFFT_HOST_DIGEST
    // Without a digest the string stays empty, and dcafft_output_sha256 then returns an empty
    // string for this file.
    if (digest_) hex = digest_->HexDigest();
#endif
    doc->outputs.push_back({path_, static_cast<long long>(file_->written()), std::move(hex)});
    return true;
  }
  long long written() const { return static_cast<long long>(file_->written()); }

 private:
  OutputFile(std::string path, std::unique_ptr<AtomicOutputFile> file, [[maybe_unused]] bool digest)
      : path_(std::move(path)), file_(std::move(file)) {
#if DCAFFT_HOST_DIGEST
    if (digest) digest_.emplace();
#endif
  }
  std::string path_;
  std::unique_ptr<AtomicOutputFile> file_;
#if DCAFFT_HOST_DIGEST
  std::optional<Sha256> digest_;
#endif
};

// Compares the files themselves and not their names, so another spelling of the same path still
// matches. If either identity cannot be had, the answer is no.
bool IsTheDocument(const dcafft_doc* doc, const std::string& path) {
  FileIdentity document, there;
  return IdentityOf(doc->fd, &document) && IdentityOf(path, &there) && document == there;
}

// An output file that could not be made or named: refused (EEXIST), or
// not written.
int OutputFailed(dcafft_doc* doc, const std::string& path, int error) {
  if (error == EEXIST)
    return doc->Fail(DCAFFT_ERR_EXISTS,
                     path + (IsTheDocument(doc, path) ? ": is the document being converted" : ": exists"));
  return doc->Fail(DCAFFT_ERR_WRITE, path + ": cannot write: " + Reason(error));
}

// The pictures of one document's sheets, STEM-1.png, STEM-2.png..., each
// complete under its name only once drawn.
class SheetPictures final : public SheetFiles {
 public:
  SheetPictures(std::string stem, dcafft_doc* doc, bool digest) : stem_(std::move(stem)), doc_(doc), digest_(digest) {}
  Sink* Open(int sheet) override {
    if (!failed_.empty()) return nullptr;  // none after the first that failed
    // Set before the file is made, because Failed takes the name from here if making it goes
    // wrong.
    path_ = stem_ + "-" + std::to_string(sheet) + ".png";
    int error = 0;
    file_ = OutputFile::Create(doc_, path_, digest_, &error);
    if (file_ == nullptr) Failed(error);
    return file_.get();
  }
  // Finishes the picture Open began. Without an open file it returns false, as after a failed
  // Open. A picture committed here stays on disk and in the handle's outputs even if a later sheet
  // fails.
  bool Close(int) override {
    if (file_ == nullptr) return false;
    // Must be read before the reset below, which destroys the file object. It also counts a
    // picture whose commit then fails.
    written_ += file_->written();
    int error = 0;
    const bool done = file_->Commit(doc_, &error);
    file_.reset();
    if (!done) Failed(error);
    return done;
  }
  long long written() const { return written_; }
  // The first picture that could not be made, and why (0: none failed).
  const std::string& failed() const { return failed_; }
  int error() const { return error_; }

 private:
  void Failed(int error) {
    if (!failed_.empty()) return;
    failed_ = path_;
    error_ = error;
  }
  std::string stem_;
  dcafft_doc* doc_;
  bool digest_;
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  std::string failed_;
  int error_ = 0;
  long long written_ = 0;
};

// Copies the caller's options but not the strings they point to, which must stay valid during the
// call. Null options mean the defaults, and a null format in given options also means "text".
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
  // Results of an earlier conversion go first, so that a conversion refused by one of the checks
  // below does not leave them looking like its own.
  doc->sha256.clear();
  doc->outputSize = 0;
  doc->outputs.clear();  // PNG's pictures come while converting
  const FormatInfo* format = FormatNamed(options.format);
  // The checks run from cheap to costly: names and numbers first, then loading the module, then
  // reading the document. A wrong option is thus reported without touching the document.
  if (format == nullptr) return doc->Fail(DCAFFT_ERR_FORMAT, std::string("no such format: ") + options.format);
  if (format->filePerPage && sheets == nullptr)
    return doc->Fail(DCAFFT_ERR_FORMAT, std::string(format->name) +
                                            " makes a file per page: only a conversion to a file makes it");
  // 1u << 20 is 1048576, the upper limit in the message. The value 0, which
  // dcafft_convert_options_init sets, passes this test.
  if (options.buffer_kb > (1u << 20))
    return doc->Fail(DCAFFT_ERR_ARGUMENT, "the buffer size takes a number from 1 to 1048576");
  std::string error;
  const CodePage* page =
      SharedCodePage(options.codepage != nullptr ? options.codepage : kDefaultCodePageName, &error);
  if (page == nullptr) return doc->Fail(DCAFFT_ERR_CODEPAGE, error);
  if (!HaveModule(doc)) return doc->status;
  // Strict mode lets through one verdict, so an empty document or plain EBCDIC text is refused
  // too. It runs before any output is rendered, so the sink has received nothing by then.
  if (options.strict) {
    Identification id;
    if (Identified(doc, &id) != DCAFFT_OK) return doc->status;
    if (id.verdict != Verdict::kFinalFormText)
      return doc->Fail(DCAFFT_ERR_NOT_FFT, std::string(VerdictName(id.verdict)) + " (confidence " +
                                               ConfidenceText(id.confidence) + "); not converted");
  }
  // Made anew for each conversion over the handle's descriptor. Rewind follows directly, because
  // strict mode may just have read the document.
  FileSource source;
  if (!Rewind(doc, source)) return doc->status;
#if DCAFFT_HOST_DIGEST
  std::optional<Sha256> digest;
  if (options.sha256) {
    digest.emplace();
    // Hashes the bytes as the source reads them, which saves a second pass. The routine refers to
    // the local digest, so it must not be called after this function returns.
    source.onFreshBytes = [&digest](std::string_view bytes) { digest->Update(bytes); };
  }
#else
  if (options.sha256) return doc->Fail(DCAFFT_ERR_ARGUMENT, "SHA-256 is not built into this program");
#endif
  // It has to be a named object: it then lives until Convert returns and covers the rendering. An
  // unnamed one would end with this statement.
  const ThreadBufferOption buffer(options.buffer_kb);
  CountingSink counted(sink, doc, source);
  // HTML and PDF are UTF-8: a title from a name of other bytes is shown
  // as far as it is text.
  const std::string title = Utf8Display(options.title != nullptr ? options.title : doc->title);
  // The renderer pulls the document through source and the module and pushes its output into
  // counted, or, for pictures, into the files that sheets opens. What it is given is borrowed for
  // this one call.
  const Conversion c = format->render({*doc->module, source, *page, counted, title, doc->setup, sheets});
  switch (c.outcome) {
    case Conversion::kDone:
#if DCAFFT_HOST_DIGEST
      // Taken after a complete conversion and in no other case. On the failure paths the field
      // stays empty, as cleared at the start.
      if (digest) doc->sha256 = digest->HexDigest();
#endif
      return doc->Succeed();
    case Conversion::kReadFailed: return doc->Fail(DCAFFT_ERR_READ, c.reason);
    case Conversion::kNoMemory: return doc->Fail(DCAFFT_ERR_NOMEM, c.reason);
    case Conversion::kCannotDraw: return doc->Fail(DCAFFT_ERR_FORMAT, c.reason);
    // The renderer's own reason is not used, since it does not know why the sink refused. The
    // general message below serves a callback that stopped; the functions that write files replace
    // it with the name and the system's error.
    case Conversion::kWriteFailed: break;
  }
  return doc->Fail(DCAFFT_ERR_WRITE, "cannot write");
}

int PicturesToFiles(dcafft_doc* doc, const dcafft_convert_options& options, const char* path) {
  std::filesystem::path stem(path);
  // Drops the last extension only: "out/letter.png" becomes "out/letter" and gives
  // "out/letter-1.png", while "a.b.png" gives "a.b-1.png". The path itself is therefore not
  // created.
  stem.replace_extension();
  SheetPictures pictures(stem.string(), doc, options.sha256 != 0);
  // Convert needs a sink, but the output of such a format goes to the sheets.
  StringSink unused;
  const int status = Convert(doc, options, unused, &pictures);
  // Convert counted what went through its sink, which is not where the pictures went, so the sum
  // of their sizes takes its place.
  doc->outputSize = pictures.written();
  // Puts a precise failure in place of "cannot write". If the second sheet's name is taken, the
  // result is DCAFFT_ERR_EXISTS with "STEM-2.png: exists", and the first picture remains.
  if (status == DCAFFT_ERR_WRITE && !pictures.failed().empty())
    return OutputFailed(doc, pictures.failed(), pictures.error());
  return status;
}

int ConvertToFile(dcafft_doc* doc, const dcafft_convert_options& options, const char* path) {
  // Convert clears these as well, but it is not reached if the output file cannot be made. Without
  // this the handle would then still show the previous conversion's results.
  doc->outputs.clear();
  doc->sha256.clear();
  doc->outputSize = 0;
  doc->outputs.clear();  // PNG's pictures come while converting
  const FormatInfo* format = FormatNamed(options.format);
  // An unknown format goes on as if it made one file, and Convert then refuses it. The file made
  // for it is not committed, so it does not appear under its name.
  if (format != nullptr && format->filePerPage) return PicturesToFiles(doc, options, path);
  int error = 0;
  // Made before the conversion starts, so that an output that may not be written is reported
  // before the document is rendered.
  auto file = OutputFile::Create(doc, path, options.sha256 != 0, &error);
  if (file == nullptr) return OutputFailed(doc, path, error);
  const int status = Convert(doc, options, *file);
  // A write that failed is told by the file's own error.
  if ((status == DCAFFT_ERR_WRITE || status == DCAFFT_OK) && !file->Commit(doc, &error))
    return OutputFailed(doc, path, error);
  return status;  // on failure the file's destructor removes what it made
}

// The code pages by name, with their aliases, as C arrays that end in null.
struct CodePageTable {
  std::vector<CodePageName> pages;
  std::vector<const char*> names;
  // std::less<> lets a lookup use a string_view directly. dcafft_codepage_aliases has no catch, so
  // it must not have to build a string, which could run out of memory.
  std::map<std::string, std::vector<const char*>, std::less<>> aliases;

  CodePageTable() : pages(EbcdicCodePages()) {
    for (const CodePageName& page : pages) {
      names.push_back(page.name.c_str());
      // Makes an entry even for a page without aliases. Its list then holds just the ending null,
      // which callers can tell from the null pointer returned for an unknown name.
      std::vector<const char*>& list = aliases[page.name];
      for (const std::string& alias : page.aliases) list.push_back(alias.c_str());
      list.push_back(nullptr);
    }
    names.push_back(nullptr);
  }
};

const CodePageTable* CodePages() {
  try {
    static const CodePageTable table;
    return &table;
  } catch (const std::bad_alloc&) {
    return nullptr;  // tried again on the next call
  }
}

}  // namespace

extern "C" {

const char* dcafft_version(void) { return DCAFFT_VERSION_STRING; }

const char* dcafft_status_name(int status) {
  switch (status) {
    case DCAFFT_OK: return "ok";
    case DCAFFT_ERR_ARGUMENT: return "invalid argument";
    case DCAFFT_ERR_NOMEM: return "out of memory";
    case DCAFFT_ERR_MODULE: return "cannot load the module";
    case DCAFFT_ERR_OPEN: return "cannot open";
    case DCAFFT_ERR_READ: return "cannot read";
    case DCAFFT_ERR_WRITE: return "cannot write";
    case DCAFFT_ERR_FORMAT: return "no such format";
    case DCAFFT_ERR_CODEPAGE: return "no such code page";
    case DCAFFT_ERR_NOT_FFT: return "not Final-Form Text";
    case DCAFFT_ERR_EXISTS: return "output exists";
    default: return "unknown status";
  }
}

int dcafft_open_path(dcafft_doc** doc, const char* path, const char* module_path) {
  if (doc != nullptr) *doc = nullptr;
  if (const int status = NewDocument(doc, module_path); status != DCAFFT_OK) return status;
  if (path == nullptr) return (*doc)->Fail(DCAFFT_ERR_ARGUMENT, "no path");
  // Sets the label and title before the file is opened, so a handle whose open failed still has
  // its name. They come from the path as given: "-" stays "-", although "./-" is what gets opened.
  if (dcafft_set_name(*doc, path) != DCAFFT_OK) return (*doc)->status;
  FileSource source;
  std::string reason;
  // "-" is a file here; a program that reads standard input by it opens
  // descriptor 0.
  const std::string where = std::strcmp(path, "-") == 0 ? "./-" : path;
  if (OpenSource(where, &source, &reason) != OpenError::kNone)
    return (*doc)->Fail(DCAFFT_ERR_OPEN, reason);
  return TakeSource(*doc, source);
}

int dcafft_open_fd(dcafft_doc** doc, int fd, const char* module_path) {
  if (doc != nullptr) *doc = nullptr;
  if (const int status = NewDocument(doc, module_path); status != DCAFFT_OK) return status;
  (*doc)->label = "fd";
  (*doc)->title = "document";
  // Works on a duplicate, so the caller keeps their descriptor and may close it while the handle
  // is still in use.
  const int own = fd < 0 ? -1 : DuplicateDescriptor(fd);
  // A negative number never reached the system, so errno would hold something unrelated; EBADF is
  // named instead.
  if (own < 0) return (*doc)->Fail(DCAFFT_ERR_OPEN, "cannot read: " + Reason(fd < 0 ? EBADF : errno));
  FileSource source;
  std::string reason;
  if (OpenDescriptor(own, true, &source, &reason) != OpenError::kNone)
    return (*doc)->Fail(DCAFFT_ERR_OPEN, reason);
  return TakeSource(*doc, source);
}

int dcafft_open_memory(dcafft_doc** doc, const void* data, size_t size, const char* module_path) {
  if (doc != nullptr) *doc = nullptr;
  if (const int status = NewDocument(doc, module_path); status != DCAFFT_OK) return status;
  (*doc)->label = "memory";
  (*doc)->title = "document";
  // Null data with size 0 is accepted and gives an empty document.
  if (data == nullptr && size != 0) return (*doc)->Fail(DCAFFT_ERR_ARGUMENT, "no data");
  // A file in memory: the module reads it through the same file object as
  // any other, and the caller's buffer may go at once.
  const int fd = OpenMemoryFile();
  if (fd < 0) return (*doc)->Fail(DCAFFT_ERR_OPEN, "cannot hold the document: " + Reason(errno));
  DescriptorSink copy(fd);
  if (size != 0 && !copy.Write(std::string_view(static_cast<const char*>(data), size))) {
    // The handle does not own the descriptor yet, so its destructor would not close it.
    close(fd);
    return (*doc)->Fail(copy.error() == ENOMEM ? DCAFFT_ERR_NOMEM : DCAFFT_ERR_OPEN,
                        "cannot hold the document: " + Reason(copy.error()));
  }
  (*doc)->fd = fd;
  (*doc)->origin = 0;
  (*doc)->size = static_cast<int64_t>(size);
  return (*doc)->Succeed();
}

void dcafft_close(dcafft_doc* doc) { delete doc; }

// A null handle reads as out of memory, because that is how an open call leaves *doc when it
// cannot allocate one. A caller can thus ask for the error without testing the pointer.
int dcafft_errcode(const dcafft_doc* doc) { return doc == nullptr ? DCAFFT_ERR_NOMEM : doc->status; }

const char* dcafft_errmsg(const dcafft_doc* doc) {
  return doc == nullptr ? "out of memory" : doc->message.c_str();
}

// Results made by CopyOut must come back through here, so that they are released by the same C
// library that allocated them.
void dcafft_free(void* p) { std::free(p); }

int dcafft_set_name(dcafft_doc* doc, const char* name) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (name == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no name");
  try {
    doc->label = name;
    // The title is the last part of the name: "in/letter.fft" gives "letter.fft". A name that ends
    // in a slash has no last part and gives "document". The label keeps the full name, which
    // identify and info report.
    const std::string last = std::filesystem::path(name).filename().string();
    doc->title = last.empty() ? "document" : last;
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
  return doc->Succeed();
}

// Never returns null: failures give an empty string, with the reason on the handle. The text
// belongs to the handle and lasts until the next such call or until the handle is closed.
const char* dcafft_module_build(dcafft_doc* doc) {
  if (doc == nullptr) return "";
  try {
    if (!HaveModule(doc)) return "";
    doc->build = doc->module->BuildStamp();
  } catch (const std::bad_alloc&) {
    doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
    return "";
  }
  doc->Succeed();
  return doc->build.c_str();
}

long long dcafft_size(const dcafft_doc* doc) { return doc == nullptr ? -1 : doc->size; }

const char* dcafft_verdict_name(int verdict) {
  switch (verdict) {
    case DCAFFT_FINAL_FORM_TEXT: return VerdictToken(Verdict::kFinalFormText);
    case DCAFFT_EBCDIC_TEXT: return VerdictToken(Verdict::kEbcdicText);
    case DCAFFT_NOT_FINAL_FORM_TEXT: return VerdictToken(Verdict::kNotFinalFormText);
    case DCAFFT_EMPTY: return VerdictToken(Verdict::kEmpty);
    default: return nullptr;
  }
}

const char* dcafft_verdict_text(int verdict) {
  // Rules out unknown numbers before the cast below. The cast is right because the static_assert
  // in dcafft_identify holds the two sets of values equal.
  if (dcafft_verdict_name(verdict) == nullptr) return nullptr;
  return VerdictName(static_cast<Verdict>(verdict));
}

int dcafft_identify(dcafft_doc* doc, int* verdict, double* confidence) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  Identification id;
  try {
    if (Identified(doc, &id) != DCAFFT_OK) return doc->status;
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
  // The verdict goes to C callers as a plain number, so the two enumerations must agree. If either
  // is renumbered, the build stops here.
  static_assert(static_cast<int>(Verdict::kFinalFormText) == DCAFFT_FINAL_FORM_TEXT &&
                static_cast<int>(Verdict::kEbcdicText) == DCAFFT_EBCDIC_TEXT &&
                static_cast<int>(Verdict::kNotFinalFormText) == DCAFFT_NOT_FINAL_FORM_TEXT &&
                static_cast<int>(Verdict::kEmpty) == DCAFFT_EMPTY);
  // Either pointer may be null if the caller does not want that answer. On failure neither is
  // written.
  if (verdict != nullptr) *verdict = static_cast<int>(id.verdict);
  if (confidence != nullptr) *confidence = id.confidence;
  return doc->Succeed();
}

int dcafft_identify_json(dcafft_doc* doc, char** json) {
  return JsonResult(doc, json, [doc](const Identification& id, std::string*, int*) {
    return IdentificationJson(doc->label, id);
  });
}

int dcafft_info_json(dcafft_doc* doc, char** json) {
  return JsonResult(doc, json, [doc](const Identification& id, std::string* failure, int* code) {
    FileSource source;
    // Either step has already put its failure on the handle. It is copied out because JsonResult
    // calls Fail again with these two values and would otherwise replace them with its own.
    if (!HaveModule(doc) || !Rewind(doc, source)) {
      *failure = doc->message;
      *code = doc->status;
      return nlohmann::ordered_json();
    }
    return DescribeDocument(*doc->module, source, doc->label, id, failure);
  });
}

void dcafft_convert_options_init(dcafft_convert_options* options) {
  // Null and 0 stand for "not chosen": OptionsOrDefaults turns the null format into "text", and
  // Convert falls back to the default code page and the handle's title.
  if (options != nullptr) *options = dcafft_convert_options{nullptr, nullptr, 0, nullptr, 0, 0};
}

const char* dcafft_sha256(const dcafft_doc* doc) { return doc == nullptr ? "" : doc->sha256.c_str(); }

const char* const* dcafft_formats(void) { return FormatNames().data(); }

const char* dcafft_format_extension(const char* format) {
  // Looks in the whole table, so unlike dcafft_formats it also answers for a format whose renderer
  // is not built in.
  const FormatInfo* row = format == nullptr ? nullptr : FindFormat(format);
  return row == nullptr ? nullptr : row->extension;
}

int dcafft_convert(dcafft_doc* doc, const dcafft_convert_options* options, dcafft_write_fn write,
                   void* user) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (write == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no output callback");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  try {
    CallbackSink sink(write, user);
    return Convert(doc, OptionsOrDefaults(options), sink);
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
}

int dcafft_convert_to_file(dcafft_doc* doc, const dcafft_convert_options* options, const char* path) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (path == nullptr || *path == '\0') return doc->Fail(DCAFFT_ERR_ARGUMENT, "no output path");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  static std::once_flag umaskNoted;
  // Runs once in the process and before this function makes its first output. Threads that arrive
  // together wait until it is done.
  std::call_once(umaskNoted, NoteUmask);
  try {
    return ConvertToFile(doc, OptionsOrDefaults(options), path);
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
}

int dcafft_convert_to_memory(dcafft_doc* doc, const dcafft_convert_options* options, char** output,
                             size_t* size) {
  // Set before any check, so on failure the caller finds null and 0 and has nothing to free.
  if (output != nullptr) *output = nullptr;
  if (size != nullptr) *size = 0;
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (output == nullptr || size == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no place for the result");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  try {
    StringSink sink;
    const int status = Convert(doc, OptionsOrDefaults(options), sink);
    // Output collected before a failure is dropped with the sink; the caller gets a whole result
    // or none.
    if (status != DCAFFT_OK) return status;
    *output = CopyOut(sink.text);
    if (*output == nullptr) return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
    *size = sink.text.size();
    return DCAFFT_OK;
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
}

int dcafft_set_sync(dcafft_doc* doc, int sync) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  // An unknown value is refused and not mapped to a default, and the earlier choice stays.
  if (sync != DCAFFT_SYNC_EACH && sync != DCAFFT_SYNC_LATER)
    return doc->Fail(DCAFFT_ERR_ARGUMENT, "no such way to sync: " + std::to_string(sync));
  doc->durability = sync == DCAFFT_SYNC_LATER ? AtomicOutputFile::Durability::kLater
                                              : AtomicOutputFile::Durability::kEachFile;
  return doc->Succeed();
}

void dcafft_page_options_init(dcafft_page_options* page) {
  if (page == nullptr) return;
  const PageSetup defaults;
  *page = dcafft_page_options{defaults.width, defaults.height, defaults.margin,
                              static_cast<unsigned>(defaults.dpi)};
}

int dcafft_set_page(dcafft_doc* doc, const dcafft_page_options* page) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  PageSetup setup;
  if (page != nullptr) {
    setup.width = page->width;
    setup.height = page->height;
    setup.margin = page->margin;
    // The cap comes before the cast: 4294967295 would otherwise become a negative int. It becomes
    // 1048576, and PageSetupProblem then judges that number.
    setup.dpi = static_cast<int>(std::min(page->dpi, 1u << 20));
  }
  // Checked on a local copy, so a refused setup leaves the handle's earlier one in place. A null
  // page puts the defaults back.
  if (const std::string problem = PageSetupProblem(setup); !problem.empty())
    return doc->Fail(DCAFFT_ERR_ARGUMENT, problem);
  doc->setup = setup;
  return doc->Succeed();
}

// Takes no handle: it concerns the temporary files of the whole process, not those of one
// document.
void dcafft_abandon_outputs(void) { AbandonTempFiles(); }

int dcafft_set_progress(dcafft_doc* doc, dcafft_progress_fn progress, void* user) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  // Null turns the reports off. The user pointer is kept as it is and passed back on each report,
  // so it must stay valid for as long as conversions run with it.
  doc->progress = progress;
  doc->progressUser = user;
  return doc->Succeed();
}

long long dcafft_output_size(const dcafft_doc* doc) { return doc == nullptr ? -1 : doc->outputSize; }

// 0 after a conversion to memory or to a callback, since those clear the list and name no files.
int dcafft_output_files(const dcafft_doc* doc) {
  return doc == nullptr ? -1 : static_cast<int>(doc->outputs.size());
}

const char* dcafft_output_path(const dcafft_doc* doc, int i) {
  if (doc == nullptr || i < 0 || static_cast<size_t>(i) >= doc->outputs.size()) return "";
  return doc->outputs[static_cast<size_t>(i)].path.c_str();
}

long long dcafft_output_file_size(const dcafft_doc* doc, int i) {
  if (doc == nullptr || i < 0 || static_cast<size_t>(i) >= doc->outputs.size()) return -1;
  return doc->outputs[static_cast<size_t>(i)].size;
}

const char* dcafft_output_sha256(const dcafft_doc* doc, int i) {
  if (doc == nullptr || i < 0 || static_cast<size_t>(i) >= doc->outputs.size()) return "";
  return doc->outputs[static_cast<size_t>(i)].sha256.c_str();
}

int dcafft_set_replace(dcafft_doc* doc, int replace) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  // As with dcafft_set_sync, an unknown value changes nothing, so a mistake here cannot turn
  // replacing on.
  if (replace != DCAFFT_REPLACE_NEVER && replace != DCAFFT_REPLACE_EXISTING)
    return doc->Fail(DCAFFT_ERR_ARGUMENT, "no such way to replace: " + std::to_string(replace));
  doc->replace = replace == DCAFFT_REPLACE_EXISTING ? AtomicOutputFile::Replace::kExisting
                                                    : AtomicOutputFile::Replace::kNever;
  return doc->Succeed();
}

int dcafft_digest(dcafft_doc* doc) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  doc->sha256.clear();
#if DCAFFT_HOST_DIGEST
  try {
    Sha256 digest;
    std::vector<char> chunk(1 << 16);
    // Reads at explicit offsets from the start of the document until a read returns 0, without
    // relying on the size noted at opening. Short reads are fine, since the offset advances by
    // what came. With full reads, 150000 bytes arrive as 65536, 65536 and 18928.
    for (uint64_t at = doc->origin;;) {
      const int64_t n = ReadAt(doc->fd, chunk.data(), chunk.size(), at);
      if (n < 0) return doc->Fail(DCAFFT_ERR_READ, "cannot read: " + Reason(errno));
      if (n == 0) break;
      digest.Update(std::string_view(chunk.data(), static_cast<size_t>(n)));
      at += static_cast<uint64_t>(n);
    }
    doc->sha256 = digest.HexDigest();
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
  return doc->Succeed();
#else
  return doc->Fail(DCAFFT_ERR_ARGUMENT, "SHA-256 is not built into this program");
#endif
}

const char* const* dcafft_codepages(void) {
  const CodePageTable* table = CodePages();
  // Null here means that the table could not be built for lack of memory; a later call tries
  // again.
  return table == nullptr ? nullptr : table->names.data();
}

const char* const* dcafft_codepage_aliases(const char* name) {
  const CodePageTable* table = CodePages();
  if (table == nullptr || name == nullptr) return nullptr;
  // Finds a page by its main name. An alias is not a key, so asking with one gives null unless it
  // is also the name of a page.
  const auto found = table->aliases.find(std::string_view(name));
  return found == table->aliases.end() ? nullptr : found->second.data();
}

}  // extern "C"
