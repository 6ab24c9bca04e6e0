// What the page's worker calls in the WebAssembly program: identify, info,
// convert to HTML or text, the code pages.  Plain C functions taking a path
// in the program's file system (the worker mounts the dropped file there)
// and answering JSON, so that the worker needs nothing but cwrap.  They sit
// on host/'s converter today; each is a few lines over the conversion
// library's C functions when the program links that instead.
#include <emscripten.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/convert.h"
#include "host/file_source.h"
#include "host/identify.h"
#include "host/info.h"
#include "host/module.h"
#include "host/sink.h"

using nlohmann::ordered_json;
namespace host = dcafft::host;

// The worker's handlers: Module.onOutput(bytes) takes each piece of output
// (a view into the program's memory, to be copied before returning),
// Module.onProgress(done, total) how far the input has been read.
EM_JS(void, EmitOutput, (const char* data, size_t size), {
  Module.onOutput(HEAPU8.subarray(data, data + size));
});
EM_JS(void, EmitProgress, (double done, double total), {
  if (Module.onProgress) Module.onProgress(done, total);
});

namespace {

// Hands output to the worker, noting where each HTML page starts so the
// page can show a long document a few pages at a time.
class WorkerSink final : public host::Sink {
 public:
  explicit WorkerSink(const host::FileSource& source) : source_(source) {}
  bool Write(std::string_view bytes) override {
    static constexpr std::string_view kPageStart = "<div class=\"page\">";
    // The marker may straddle two writes: search the end of the last one too.
    std::string window = carry_;
    window.append(bytes.substr(0, std::min(bytes.size(), kPageStart.size())));
    const uint64_t windowAt = written_ - carry_.size();
    for (size_t at = window.find(kPageStart); at != std::string::npos && at < carry_.size();
         at = window.find(kPageStart, at + 1))
      pageStarts.push_back(windowAt + at);
    for (size_t at = bytes.find(kPageStart); at != std::string_view::npos; at = bytes.find(kPageStart, at + 1))
      pageStarts.push_back(written_ + at);
    const size_t keep = std::min(bytes.size(), kPageStart.size() - 1);
    carry_.assign(bytes.substr(bytes.size() - keep));
    written_ += bytes.size();
    EmitOutput(bytes.data(), bytes.size());
    const uint64_t at = source_.at == host::FileSource::kUnknown ? 0 : source_.at;
    EmitProgress(static_cast<double>(at), static_cast<double>(std::max<int64_t>(source_.sizeAtOpen, 0)));
    return true;
  }
  std::vector<uint64_t> pageStarts;
  uint64_t written() const { return written_; }

 private:
  const host::FileSource& source_;
  std::string carry_;
  uint64_t written_ = 0;
};

// The module linked in; null when its routine table lacks an entry point.
const host::Module* LinkedModule() {
  static const std::optional<host::Module> module = [] {
    std::string error;
    return host::LoadModule("", &error);
  }();
  return module ? &*module : nullptr;
}

constexpr char kNoModule[] = "the module's routine table lacks an entry point";

// Answers live until the next call of the same function.
const char* Answer(std::string& slot, const ordered_json& j) {
  slot = j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return slot.c_str();
}

ordered_json Failed(const std::string& reason) { return {{"ok", false}, {"reason", reason}}; }

bool Open(const char* path, host::FileSource* source, host::Identification* id, std::string* reason) {
  if (host::OpenSource(path, source, reason) != host::OpenError::kNone) return false;
  int error = 0;
  if (!host::IdentifyDescriptor(source->fd, source->origin, id, &error)) {
    *reason = std::string("cannot read: ") + std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// [{"name": ..., "aliases": [...]}, ...]: the single-byte EBCDIC pages.
EMSCRIPTEN_KEEPALIVE const char* dcafft_code_pages() {
  static std::string answer;
  ordered_json pages = ordered_json::array();
  for (const host::CodePageName& page : host::EbcdicCodePages())
    pages.push_back({{"name", page.name}, {"aliases", page.aliases}});
  return Answer(answer, pages);
}

// {"ok", "verdict", "verdictName", "confidence"}, as dcafft identify.
EMSCRIPTEN_KEEPALIVE const char* dcafft_identify(const char* path) {
  static std::string answer;
  host::FileSource source;
  host::Identification id;
  std::string reason;
  if (!Open(path, &source, &id, &reason)) return Answer(answer, Failed(reason));
  return Answer(answer, {{"ok", true},
                         {"verdict", host::VerdictToken(id.verdict)},
                         {"verdictName", host::VerdictName(id.verdict)},
                         {"confidence", std::round(id.confidence * 1000) / 1000}});
}

// dcafft info's object for the file, with name as its path.
EMSCRIPTEN_KEEPALIVE const char* dcafft_info(const char* path, const char* name) {
  static std::string answer;
  host::FileSource source;
  host::Identification id;
  std::string reason;
  if (!Open(path, &source, &id, &reason)) return Answer(answer, Failed(reason));
  if (LinkedModule() == nullptr) return Answer(answer, Failed(kNoModule));
  const ordered_json j = host::DescribeDocument(*LinkedModule(), source, name, id, &reason);
  if (j.is_null()) return Answer(answer, Failed(reason));
  return Answer(answer, {{"ok", true}, {"info", j}});
}

// Converts the file to format ("html" or "text") through the code page
// named, titled title; the output goes to Module.onOutput.  Answers
// {"ok", "reason", "bytes", "pageStarts"}: the offsets of the HTML pages.
EMSCRIPTEN_KEEPALIVE const char* dcafft_convert(const char* path, const char* format,
                                                const char* codePage, const char* title) {
  static std::string answer;
  if (LinkedModule() == nullptr) return Answer(answer, Failed(kNoModule));
  std::string reason;
  const auto page = host::LoadCodePage(*codePage ? codePage : host::kDefaultCodePageName, &reason);
  if (!page) return Answer(answer, Failed(reason));
  host::FileSource source;
  if (host::OpenSource(path, &source, &reason) != host::OpenError::kNone)
    return Answer(answer, Failed(reason));
  const host::Format chosen = std::strcmp(format, "html") == 0 ? host::Format::kHtml : host::Format::kText;
  WorkerSink sink(source);
  const host::Conversion done = host::ConvertDocument(*LinkedModule(), source, chosen, *page, sink, title);
  if (done.outcome != host::Conversion::kDone) return Answer(answer, Failed(done.reason));
  return Answer(answer, {{"ok", true}, {"bytes", sink.written()}, {"pageStarts", sink.pageStarts}});
}

}  // extern "C"
