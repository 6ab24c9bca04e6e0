// dcafft/convert.hpp -- a thin C++ wrapper over <dcafft/convert.h>: the
// handle as a move-only object, failures as dcafft::Error.  Header only; it
// adds nothing the C API lacks.
//
//   dcafft::Document doc = dcafft::Document::OpenPath("memo.fft");  // or New() and OpenFile
//   std::string text = doc.ConvertToString();
//   doc.Convert({.format = "html"}, [](std::string_view piece) { std::cout << piece; });
#ifndef DCAFFT_CONVERT_HPP
#define DCAFFT_CONVERT_HPP

#include <dcafft/convert.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dcafft {

// A failure: the status (DCAFFT_ERR_*), the library's message, the
// system's errno (dcafft_errno) and the output file it concerns
// (dcafft_errpath).
class Error : public std::runtime_error {
 public:
  Error(int status, const std::string& message, int error = 0, std::string path = {})
      : std::runtime_error(message), status_(status), error_(error), path_(std::move(path)) {}
  int status() const noexcept { return status_; }
  int error() const noexcept { return error_; }  // 0: no system call failed
  const std::string& path() const noexcept { return path_; }  // "": the document's own
  // The message without the output's path ("exists", "cannot write: ...").
  std::string reason() const {
    const std::string message = what();
    return path_.empty() || message.compare(0, path_.size(), path_) != 0 ? message : message.substr(path_.size() + 2);
  }

 private:
  int status_;
  int error_;
  std::string path_;
};

// The options of a conversion; empty strings take the defaults.
struct ConvertOptions {
  std::string format;     // "text", "html", "trace", "pdf", "pdfa", "odt", "docx"; "png" to files only
  std::string codepage;   // "IBM-037", "IBM-500", ...
  unsigned bufferKb = 0;  // 0: the module's default
  std::string title;      // the HTML page's title
  bool strict = false;    // refuse what is not Final-Form Text
  bool sha256 = false;    // digest the input in the same pass: Document::Sha256()
};

// A file the last ConvertToFile made.
struct OutputFile {
  std::string path;
  long long size;
  std::string sha256;  // of its bytes, when the options asked for sha256; else ""
};

struct Identification {
  int verdict;  // DCAFFT_FINAL_FORM_TEXT, ...
  double confidence;
  const char* name() const { return dcafft_verdict_name(verdict); }
  const char* text() const { return dcafft_verdict_text(verdict); }
};

// What needs no document: the library's version, the formats, the code pages.
inline std::string Version() { return dcafft_version(); }
inline std::string StatusName(int status) { return dcafft_status_name(status); }
inline std::vector<std::string> Formats() {
  std::vector<std::string> names;
  for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) names.push_back(*f);
  return names;
}
// "" for an unknown format.
inline std::string FormatExtension(const std::string& format) {
  const char* ext = dcafft_format_extension(format.c_str());
  return ext == nullptr ? "" : ext;
}
// "" for an unknown format.
inline std::string FormatSummary(const std::string& format) {
  const char* summary = dcafft_format_summary(format.c_str());
  return summary == nullptr ? "" : summary;
}
// 1 or 0; -1 for an unknown format.
inline int FormatIsText(const std::string& format) { return dcafft_format_is_text(format.c_str()); }
inline int FormatPagesAsFiles(const std::string& format) { return dcafft_format_pages_as_files(format.c_str()); }
// Throws Error (DCAFFT_ERR_CODEPAGE, the conversion's message) for a name
// options.codepage does not take.
inline void CheckCodePage(const std::string& name) {
  char* why = nullptr;
  const int status = dcafft_check_codepage(name.c_str(), &why);
  const std::string message = why != nullptr ? why : dcafft_status_name(status);
  dcafft_free(why);
  if (status != DCAFFT_OK) throw Error(status, message);
}
inline std::vector<std::string> CodePages() {
  std::vector<std::string> names;
  const char* const* pages = dcafft_codepages();
  if (pages == nullptr) throw std::bad_alloc();
  for (; *pages != nullptr; ++pages) names.push_back(*pages);
  return names;
}
inline std::vector<std::string> CodePageAliases(const std::string& name) {
  std::vector<std::string> aliases;
  for (const char* const* a = dcafft_codepage_aliases(name.c_str()); a != nullptr && *a != nullptr; ++a)
    aliases.push_back(*a);
  return aliases;
}
// See dcafft_abandon_outputs: for a program about to end on a signal.
inline void AbandonOutputs() noexcept { dcafft_abandon_outputs(); }
// See dcafft_release_caches: for a program about to end, under a leak checker.
inline void ReleaseCaches() noexcept { dcafft_release_caches(); }

class Document {
 public:
  // No handle, as a moved-from Document: false, and only to assign to.
  Document() noexcept = default;
  // Takes over a handle of the C API (null: none), for code that checks
  // statuses itself rather than catch Error.
  explicit Document(dcafft_doc* doc) noexcept : doc_(doc) {}
  // A handle without a document, to open one on (OpenFile...); throws
  // std::bad_alloc when memory ran out.
  static Document New(const char* modulePath = nullptr) {
    dcafft_doc* doc = dcafft_new(modulePath);
    if (doc == nullptr) throw std::bad_alloc();
    return Document(DCAFFT_OK, doc);
  }
  // Open a document on this handle, replacing the one it held; the
  // settings stay.  Each throws Error when it cannot be opened, leaving
  // the handle without a document, to open again.
  void OpenFile(const std::string& path) { Check(dcafft_open_file(get(), path.c_str())); }
  void OpenDescriptor(int fd) { Check(dcafft_open_descriptor(get(), fd)); }
  void OpenBytes(const void* data, std::size_t size) { Check(dcafft_open_bytes(get(), data, size)); }

  // A new handle with a document: each throws Error when the document
  // cannot be opened.
  static Document OpenPath(const std::string& path, const char* modulePath = nullptr) {
    dcafft_doc* doc = nullptr;
    const int status = dcafft_open_path(&doc, path.c_str(), modulePath);
    return Document(status, doc);
  }
  static Document OpenFd(int fd, const char* modulePath = nullptr) {
    dcafft_doc* doc = nullptr;
    const int status = dcafft_open_fd(&doc, fd, modulePath);
    return Document(status, doc);
  }
  static Document OpenMemory(const void* data, std::size_t size, const char* modulePath = nullptr) {
    dcafft_doc* doc = nullptr;
    const int status = dcafft_open_memory(&doc, data, size, modulePath);
    return Document(status, doc);
  }

  dcafft_doc* get() const noexcept { return doc_.get(); }
  explicit operator bool() const noexcept { return doc_ != nullptr; }
  long long size() const noexcept { return dcafft_size(doc_.get()); }
  // The input's SHA-256 from the last conversion that asked for it; "" if none.
  std::string Sha256() const { return dcafft_sha256(doc_.get()); }
  // The code page the last conversion read the text in ("IBM-273"), the one
  // the document declares (273; 0 for none), and a declared one this build
  // does not have (0 for none): dcafft_codepage_used and the rest.
  std::string CodePageUsed() const { return dcafft_codepage_used(doc_.get()); }
  unsigned CodePageDeclared() const { return dcafft_codepage_declared(doc_.get()); }
  unsigned CodePageUnavailable() const { return dcafft_codepage_unavailable(doc_.get()); }

  // The paper of later HTML, PDF, PNG, ODT and DOCX conversions, in points; the
  // resolution of PNG's pictures.
  void SetPage(double width, double height, double margin, unsigned dpi) {
    const dcafft_page_options page{width, height, margin, dpi};
    Check(dcafft_set_page(get(), &page));
  }
  // The language of later PDF conversions, a BCP 47 tag; "": the code page's.
  void SetLanguage(const std::string& language) { Check(dcafft_set_language(get(), language.c_str())); }
  // Later text conversions one paragraph a line, and with a width (10 or
  // more) wrapped at it; false and 0: in the document's columns.
  void SetReflow(bool reflow, unsigned width = 0) { Check(dcafft_set_reflow(get(), reflow ? 1 : 0, width)); }
  // The "path" of the JSON and the title's default.
  void SetName(const std::string& name) { Check(dcafft_set_name(get(), name.c_str())); }
  // The files the last ConvertToFile made: 1, or PNG's pictures.
  int OutputFiles() const noexcept { return dcafft_output_files(get()); }
  std::vector<OutputFile> Outputs() const {
    std::vector<OutputFile> files;
    for (int i = 0; i < OutputFiles(); ++i)
      files.push_back({dcafft_output_path(get(), i), dcafft_output_file_size(get(), i), dcafft_output_sha256(get(), i)});
    return files;
  }
  // DCAFFT_SYNC_EACH or DCAFFT_SYNC_LATER, for later ConvertToFile calls.
  void SetSync(int sync) { Check(dcafft_set_sync(get(), sync)); }
  // DCAFFT_PICTURES_NUMBERED or DCAFFT_PICTURES_NAMED_WHEN_ONE, for PNG.
  void SetPictures(int pictures) { Check(dcafft_set_pictures(get(), pictures)); }
  // Told how far the document has been read during later conversions;
  // null for none.
  void SetProgress(dcafft_progress_fn progress, void* user) { Check(dcafft_set_progress(get(), progress, user)); }
  void Stop() noexcept { dcafft_stop(get()); }  // from the progress routine or another thread
  // When the filter module was built, loading it.
  std::string ModuleBuild() {
    const std::string build = dcafft_module_build(get());
    if (build.empty()) Check(dcafft_errcode(get()));
    return build;
  }
  // The bytes the last conversion wrote, all pictures together for PNG.
  long long OutputSize() const noexcept { return dcafft_output_size(get()); }
  // Whether later ConvertToFile calls replace an existing file (never the
  // document itself) rather than refuse it.
  void SetReplace(bool replace) {
    Check(dcafft_set_replace(get(), replace ? DCAFFT_REPLACE_EXISTING : DCAFFT_REPLACE_NEVER));
  }
  // The whole input's SHA-256, without converting it.
  std::string Digest() {
    Check(dcafft_digest(get()));
    return Sha256();
  }

  Identification Identify() {
    Identification id{};
    Check(dcafft_identify(get(), &id.verdict, &id.confidence));
    return id;
  }
  std::string IdentifyJson() { return TakeString([&](char** out) { return dcafft_identify_json(get(), out); }); }
  std::string InfoJson() { return TakeString([&](char** out) { return dcafft_info_json(get(), out); }); }

  // Calls write(std::string_view) with each piece of the output.  An
  // exception from write stops the conversion and is thrown again here.
  template <typename Write>
  void Convert(const ConvertOptions& options, Write&& write) {
    struct Context {
      Write* write;
      std::exception_ptr thrown;
    } context{&write, nullptr};
    const dcafft_convert_options c = COptions(options);
    const int status = dcafft_convert(
        get(), &c,
        [](void* user, const void* bytes, std::size_t size) -> int {
          auto* ctx = static_cast<Context*>(user);
          try {
            (*ctx->write)(std::string_view(static_cast<const char*>(bytes), size));
            return 0;
          } catch (...) {
            ctx->thrown = std::current_exception();
            return 1;
          }
        },
        &context);
    if (context.thrown) std::rethrow_exception(context.thrown);
    Check(status);
  }
  std::string ConvertToString(const ConvertOptions& options = {}) {
    const dcafft_convert_options c = COptions(options);
    char* output = nullptr;
    std::size_t size = 0;
    Check(dcafft_convert_to_memory(get(), &c, &output, &size));
    std::string text(output, size);
    dcafft_free(output);
    return text;
  }
  void ConvertToFile(const std::string& path, const ConvertOptions& options = {}) {
    const dcafft_convert_options c = COptions(options);
    Check(dcafft_convert_to_file(get(), &c, path.c_str()));
  }

 private:
  struct Closer {
    void operator()(dcafft_doc* doc) const noexcept { dcafft_close(doc); }
  };
  Document(int status, dcafft_doc* doc) : doc_(doc) {
    if (status != DCAFFT_OK)
      throw Error(status, doc != nullptr ? dcafft_errmsg(doc) : dcafft_status_name(status), dcafft_errno(doc),
                  dcafft_errpath(doc));
  }
  void Check(int status) const {
    if (status != DCAFFT_OK)
      throw Error(status, get() != nullptr ? dcafft_errmsg(get()) : dcafft_status_name(status), dcafft_errno(get()),
                  dcafft_errpath(get()));
  }
  template <typename Call>
  std::string TakeString(Call call) {
    char* out = nullptr;
    Check(call(&out));
    std::string text(out);
    dcafft_free(out);
    return text;
  }
  static dcafft_convert_options COptions(const ConvertOptions& o) {
    dcafft_convert_options c;
    dcafft_convert_options_init(&c);
    c.format = o.format.empty() ? nullptr : o.format.c_str();
    c.codepage = o.codepage.empty() ? nullptr : o.codepage.c_str();
    c.buffer_kb = o.bufferKb;
    c.title = o.title.empty() ? nullptr : o.title.c_str();
    c.strict = o.strict ? 1 : 0;
    c.sha256 = o.sha256 ? 1 : 0;
    return c;
  }
  std::unique_ptr<dcafft_doc, Closer> doc_;
};

}  // namespace dcafft

#endif  // DCAFFT_CONVERT_HPP
