// libdcafft-convert: the C API over the host's own pieces (module loading,
// the file object, identify, info, the renderers), so that the library and
// the command convert alike.
#include "dcafft/convert.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "host/code_page.h"
#include "host/convert.h"
#include "host/digest.h"
#include "host/file_source.h"
#include "host/identify.h"
#include "host/identify_json.h"
#include "host/info.h"
#include "host/module.h"
#include "host/os_calls.h"
#include "host/output_file.h"
#include "platform/host_util/host_util.h"

using namespace dcafft::host;

struct dcafft_doc {
  int status = DCAFFT_OK;
  std::string message;
  std::optional<Module> module;
  int fd = -1;
  uint64_t origin = 0;
  int64_t size = -1;  // bytes from origin to the end when opened
  std::string label;  // the path, or "fd", "memory"
  std::string title;  // the HTML title by default
  std::string sha256; // of the input, from the last conversion that asked
  std::map<std::string, CodePage> pages;  // loaded so far, by name

  ~dcafft_doc() {
    if (fd >= 0) close(fd);
    if (module) dlclose(module->handle);
  }
  int Fail(int code, std::string why) {
    status = code;
    message = std::move(why);
    return code;
  }
  int Succeed() {
    status = DCAFFT_OK;
    message.clear();
    return DCAFFT_OK;
  }
};

namespace {

const char* const kFormatNames[] = {"text", "html", "trace", nullptr};

// The module beside this library: it was installed with it.
std::string ModuleBesideLibrary() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&dcafft_open_path), &self) == 0 || self.dli_fname == nullptr)
    return "libdcafft.so.0";
  std::error_code failed;
  const auto library = std::filesystem::canonical(self.dli_fname, failed);
  if (failed) return "libdcafft.so.0";
  return (library.parent_path() / "libdcafft.so.0").string();
}

char* CopyOut(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A new handle with the module loaded; null only when memory ran out.
int NewDocument(dcafft_doc** doc, const char* modulePath) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  *doc = new (std::nothrow) dcafft_doc;
  if (*doc == nullptr) return DCAFFT_ERR_NOMEM;
  std::string error;
  (*doc)->module = LoadModule(modulePath != nullptr ? modulePath : ModuleBesideLibrary(), &error);
  if (!(*doc)->module) return (*doc)->Fail(DCAFFT_ERR_MODULE, error);
  return DCAFFT_OK;
}

int TakeSource(dcafft_doc* doc, FileSource& source) {
  doc->fd = source.fd;
  source.ownsFd = false;
  doc->origin = source.origin;
  doc->size = source.sizeAtOpen;
  return doc->Succeed();
}

// A file object over the handle's descriptor, from the start of the document.
bool Rewind(dcafft_doc* doc, FileSource& source) {
  source.fd = doc->fd;
  source.ownsFd = false;
  source.origin = doc->origin;
  source.sizeAtOpen = doc->size;
  if (lseek(doc->fd, static_cast<off_t>(doc->origin), SEEK_SET) < 0) {
    doc->Fail(DCAFFT_ERR_READ, std::string("cannot read: ") + std::strerror(errno));
    return false;
  }
  return true;
}

int Identified(dcafft_doc* doc, Identification* id) {
  int error = 0;
  if (!IdentifyDescriptor(doc->fd, doc->origin, id, &error))
    return doc->Fail(DCAFFT_ERR_READ, std::string("cannot read: ") + std::strerror(error));
  return DCAFFT_OK;
}

// identify's and info's JSON: make(identification, &failure) gives the
// object, or null with the reason in failure.
template <typename Make>
int JsonResult(dcafft_doc* doc, char** json, Make make) {
  if (json != nullptr) *json = nullptr;
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (json == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no place for the result");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  Identification id;
  if (Identified(doc, &id) != DCAFFT_OK) return doc->status;
  try {
    std::string failure;
    const nlohmann::ordered_json j = make(id, &failure);
    if (j.is_null())
      return doc->Fail(failure == "out of memory" ? DCAFFT_ERR_NOMEM : DCAFFT_ERR_READ, failure);
    *json = CopyOut(j.dump());
  } catch (const std::bad_alloc&) {
  }
  if (*json == nullptr) return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  return doc->Succeed();
}

class CallbackSink final : public Sink {
 public:
  CallbackSink(dcafft_write_fn write, void* user) : write_(write), user_(user) {}
  bool Write(std::string_view bytes) override {
    if (stopped_) return false;
    if (bytes.empty()) return true;
    stopped_ = write_(user_, bytes.data(), bytes.size()) != 0;
    return !stopped_;
  }

 private:
  dcafft_write_fn write_;
  void* user_;
  bool stopped_ = false;
};

// The buffer size for this thread's conversion only; other threads keep theirs.
class ThreadBufferOption {
 public:
  explicit ThreadBufferOption(uint32_t kilobytes) : set_(kilobytes != 0) {
    if (set_) UTSetThreadOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
  }
  ~ThreadBufferOption() {
    if (set_) UTClearThreadOption(UT_OPTION_BUFFER_KB);
  }
  ThreadBufferOption(const ThreadBufferOption&) = delete;
  ThreadBufferOption& operator=(const ThreadBufferOption&) = delete;

 private:
  bool set_;
};

// Checks the options and runs one conversion into sink.
int Convert(dcafft_doc* doc, const dcafft_convert_options* given, Sink& sink) {
  dcafft_convert_options options;
  dcafft_convert_options_init(&options);
  if (given != nullptr) options = *given;
  const char* formatName = options.format != nullptr ? options.format : "text";
  std::optional<Format> format;
  for (const FormatName& f : kFormats)
    if (std::strcmp(f.name, formatName) == 0) format = f.format;
  if (!format) return doc->Fail(DCAFFT_ERR_FORMAT, std::string("no such format: ") + formatName);
  if (options.buffer_kb > (1u << 20))
    return doc->Fail(DCAFFT_ERR_ARGUMENT, "the buffer size takes a number from 1 to 1048576");
  const std::string pageName = options.codepage != nullptr ? options.codepage : kDefaultCodePageName;
  auto page = doc->pages.find(pageName);
  if (page == doc->pages.end()) {
    std::string error;
    std::optional<CodePage> loaded = LoadCodePage(pageName, &error);
    if (!loaded) return doc->Fail(DCAFFT_ERR_CODEPAGE, error);
    page = doc->pages.emplace(pageName, *loaded).first;
  }
  if (options.strict) {
    Identification id;
    if (Identified(doc, &id) != DCAFFT_OK) return doc->status;
    if (id.verdict != Verdict::kFinalFormText)
      return doc->Fail(DCAFFT_ERR_NOT_FFT, std::string(VerdictName(id.verdict)) + " (confidence " +
                                               ConfidenceText(id.confidence) + "); not converted");
  }
  doc->sha256.clear();
  FileSource source;
  if (!Rewind(doc, source)) return doc->status;
  std::optional<Sha256> digest;
  if (options.sha256) {
    digest.emplace();
    source.onFreshBytes = [&digest](std::string_view bytes) { digest->Update(bytes); };
  }
  const ThreadBufferOption buffer(options.buffer_kb);
  const Conversion c = ConvertDocument(*doc->module, source, *format, page->second, sink,
                                       options.title != nullptr ? options.title : doc->title);
  switch (c.outcome) {
    case Conversion::kDone:
      if (digest) doc->sha256 = digest->HexDigest();
      return doc->Succeed();
    case Conversion::kReadFailed: return doc->Fail(DCAFFT_ERR_READ, c.reason);
    case Conversion::kNoMemory: return doc->Fail(DCAFFT_ERR_NOMEM, c.reason);
    case Conversion::kCannotDraw: return doc->Fail(DCAFFT_ERR_FORMAT, c.reason);
    case Conversion::kWriteFailed: break;
  }
  return doc->Fail(DCAFFT_ERR_WRITE, "cannot write");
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
    default: return "unknown status";
  }
}

int dcafft_open_path(dcafft_doc** doc, const char* path, const char* module_path) {
  if (doc != nullptr) *doc = nullptr;
  if (path == nullptr) {
    if (const int status = NewDocument(doc, module_path); status != DCAFFT_OK) return status;
    return (*doc)->Fail(DCAFFT_ERR_ARGUMENT, "no path");
  }
  if (const int status = NewDocument(doc, module_path); status != DCAFFT_OK) return status;
  (*doc)->label = path;
  const std::string name = std::filesystem::path(path).filename().string();
  (*doc)->title = name.empty() ? "document" : name;
  FileSource source;
  std::string reason;
  // "-" is a file here; the command alone reads standard input by it.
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
  const int own = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return (*doc)->Fail(DCAFFT_ERR_OPEN, std::string("cannot read: ") + std::strerror(errno));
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
  if (data == nullptr && size != 0) return (*doc)->Fail(DCAFFT_ERR_ARGUMENT, "no data");
  // A file in memory: the module reads it through the same file object as
  // any other, and the caller's buffer may go at once.
  const int fd = memfd_create("dcafft-document", MFD_CLOEXEC);
  if (fd < 0) return (*doc)->Fail(DCAFFT_ERR_OPEN, std::string("cannot hold the document: ") + std::strerror(errno));
  const auto* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return (*doc)->Fail(error == ENOMEM ? DCAFFT_ERR_NOMEM : DCAFFT_ERR_OPEN,
                          std::string("cannot hold the document: ") + std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  (*doc)->fd = fd;
  (*doc)->origin = 0;
  (*doc)->size = static_cast<int64_t>(size);
  return (*doc)->Succeed();
}

void dcafft_close(dcafft_doc* doc) { delete doc; }

int dcafft_errcode(const dcafft_doc* doc) { return doc == nullptr ? DCAFFT_ERR_NOMEM : doc->status; }

const char* dcafft_errmsg(const dcafft_doc* doc) {
  return doc == nullptr ? "out of memory" : doc->message.c_str();
}

void dcafft_free(void* p) { std::free(p); }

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

int dcafft_identify(dcafft_doc* doc, int* verdict, double* confidence) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  Identification id;
  if (Identified(doc, &id) != DCAFFT_OK) return doc->status;
  static_assert(static_cast<int>(Verdict::kFinalFormText) == DCAFFT_FINAL_FORM_TEXT &&
                static_cast<int>(Verdict::kEbcdicText) == DCAFFT_EBCDIC_TEXT &&
                static_cast<int>(Verdict::kNotFinalFormText) == DCAFFT_NOT_FINAL_FORM_TEXT &&
                static_cast<int>(Verdict::kEmpty) == DCAFFT_EMPTY);
  if (verdict != nullptr) *verdict = static_cast<int>(id.verdict);
  if (confidence != nullptr) *confidence = id.confidence;
  return doc->Succeed();
}

int dcafft_identify_json(dcafft_doc* doc, char** json) {
  return JsonResult(doc, json, [doc](const Identification& id, std::string*) {
    return IdentificationJson(doc->label, id);
  });
}

int dcafft_info_json(dcafft_doc* doc, char** json) {
  return JsonResult(doc, json, [doc](const Identification& id, std::string* failure) {
    FileSource source;
    if (!Rewind(doc, source)) {
      *failure = doc->message;
      return nlohmann::ordered_json();
    }
    return DescribeDocument(*doc->module, source, doc->label, id, failure);
  });
}

void dcafft_convert_options_init(dcafft_convert_options* options) {
  if (options != nullptr) *options = dcafft_convert_options{nullptr, nullptr, 0, nullptr, 0, 0};
}

const char* dcafft_sha256(const dcafft_doc* doc) { return doc == nullptr ? "" : doc->sha256.c_str(); }

const char* const* dcafft_formats(void) { return kFormatNames; }

const char* dcafft_format_extension(const char* format) {
  if (format == nullptr) return nullptr;
  for (const FormatName& f : kFormats)
    if (std::strcmp(f.name, format) == 0) return Extension(f.format);
  return nullptr;
}

int dcafft_convert(dcafft_doc* doc, const dcafft_convert_options* options, dcafft_write_fn write,
                   void* user) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (write == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no output callback");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  try {
    CallbackSink sink(write, user);
    return Convert(doc, options, sink);
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
}

int dcafft_convert_to_file(dcafft_doc* doc, const dcafft_convert_options* options, const char* path) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (path == nullptr || *path == '\0') return doc->Fail(DCAFFT_ERR_ARGUMENT, "no output path");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  static std::once_flag umaskNoted;
  std::call_once(umaskNoted, NoteUmask);
  try {
    int error = 0;
    auto file = AtomicOutputFile::Create(path, &error);
    if (file == nullptr)
      return doc->Fail(DCAFFT_ERR_WRITE, std::string(path) + ": cannot write: " + std::strerror(error));
    const int status = Convert(doc, options, *file);
    if (status == DCAFFT_ERR_WRITE || status == DCAFFT_OK) {
      if (!file->Commit(&error))
        return doc->Fail(DCAFFT_ERR_WRITE, std::string(path) + ": cannot write: " + std::strerror(error));
    }
    return status;  // on failure the file's destructor removes the temporary file
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
}

int dcafft_convert_to_memory(dcafft_doc* doc, const dcafft_convert_options* options, char** output,
                             size_t* size) {
  if (output != nullptr) *output = nullptr;
  if (size != nullptr) *size = 0;
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (output == nullptr || size == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no place for the result");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  try {
    StringSink sink;
    const int status = Convert(doc, options, sink);
    if (status != DCAFFT_OK) return status;
    *output = CopyOut(sink.text);
    if (*output == nullptr) return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
    *size = sink.text.size();
    return DCAFFT_OK;
  } catch (const std::bad_alloc&) {
    return doc->Fail(DCAFFT_ERR_NOMEM, "out of memory");
  }
}

}  // extern "C"
