// What the page's worker calls in the WebAssembly program: identify, info,
// convert to HTML or text, the code pages.  Plain C functions taking a path
// in the program's file system (the worker mounts the dropped file there)
// and answering JSON, so that the worker needs nothing but cwrap; each is
// a few calls of the conversion library.
#include <dcafft/convert.h>
#include <emscripten.h>

#include <dcafft/convert.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

using nlohmann::ordered_json;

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
class PageStarts {
 public:
  void Take(std::string_view bytes) {
    static constexpr std::string_view kPageStart = "<div class=\"page\">";
    // The marker may straddle two pieces: search the end of the last one too.
    std::string window = carry_;
    window.append(bytes.substr(0, std::min(bytes.size(), kPageStart.size())));
    const uint64_t windowAt = written_ - carry_.size();
    for (size_t at = window.find(kPageStart); at != std::string::npos && at < carry_.size();
         at = window.find(kPageStart, at + 1))
      starts.push_back(windowAt + at);
    for (size_t at = bytes.find(kPageStart); at != std::string_view::npos; at = bytes.find(kPageStart, at + 1))
      starts.push_back(written_ + at);
    const size_t keep = std::min(bytes.size(), kPageStart.size() - 1);
    carry_.assign(bytes.substr(bytes.size() - keep));
    written_ += bytes.size();
    EmitOutput(bytes.data(), bytes.size());
  }
  std::vector<uint64_t> starts;

 private:
  std::string carry_;
  uint64_t written_ = 0;
};

int TakeOutput(void* pages, const void* bytes, size_t size) {
  static_cast<PageStarts*>(pages)->Take(std::string_view(static_cast<const char*>(bytes), size));
  return 0;
}

void TellProgress(void*, long long done, long long total) {
  EmitProgress(static_cast<double>(done), static_cast<double>(std::max(total, 0LL)));
}

// Answers live until the next call of the same function.
const char* Answer(std::string& slot, const ordered_json& j) {
  slot = j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return slot.c_str();
}

ordered_json Failed(const dcafft_doc* doc) { return {{"ok", false}, {"reason", dcafft_errmsg(doc)}}; }

// The file at path; on failure no handle, with the reason in *failure.
// Statuses, not the wrapper's exceptions: this program is built without
// catching them.
dcafft::Document Open(const char* path, ordered_json* failure) {
  dcafft::Document doc(dcafft_new(nullptr));
  if (doc && dcafft_open_file(doc.get(), path) == DCAFFT_OK) return doc;
  *failure = Failed(doc.get());
  return {};
}

// A JSON text the library handed over, parsed; the library's to free.
ordered_json Parsed(char* json) {
  ordered_json j = ordered_json::parse(json);
  dcafft_free(json);
  return j;
}

}  // namespace

extern "C" {

// [{"name": ..., "aliases": [...]}, ...]: the single-byte EBCDIC pages.
EMSCRIPTEN_KEEPALIVE const char* viewer_code_pages() {
  static std::string answer;
  ordered_json pages = ordered_json::array();
  for (const char* const* name = dcafft_codepages(); name != nullptr && *name != nullptr; ++name) {
    ordered_json aliases = ordered_json::array();
    for (const char* const* alias = dcafft_codepage_aliases(*name); alias != nullptr && *alias != nullptr; ++alias)
      aliases.push_back(*alias);
    pages.push_back({{"name", *name}, {"aliases", aliases}});
  }
  return Answer(answer, pages);
}

// {"ok", "verdict", "verdictName", "confidence"}, as dcafft identify.
EMSCRIPTEN_KEEPALIVE const char* viewer_identify(const char* path) {
  static std::string answer;
  ordered_json failure;
  const dcafft::Document doc = Open(path, &failure);
  if (!doc) return Answer(answer, failure);
  int verdict = DCAFFT_EMPTY;
  double confidence = 0;
  if (dcafft_identify(doc.get(), &verdict, &confidence) != DCAFFT_OK) return Answer(answer, Failed(doc.get()));
  return Answer(answer, {{"ok", true},
                         {"verdict", dcafft_verdict_name(verdict)},
                         {"verdictName", dcafft_verdict_text(verdict)},
                         {"confidence", std::round(confidence * 1000) / 1000}});
}

// dcafft info's object for the file, with name as its path.
EMSCRIPTEN_KEEPALIVE const char* viewer_info(const char* path, const char* name) {
  static std::string answer;
  ordered_json failure;
  const dcafft::Document doc = Open(path, &failure);
  if (!doc) return Answer(answer, failure);
  char* json = nullptr;
  if (dcafft_set_name(doc.get(), name) != DCAFFT_OK || dcafft_info_json(doc.get(), &json) != DCAFFT_OK)
    return Answer(answer, Failed(doc.get()));
  return Answer(answer, {{"ok", true}, {"info", Parsed(json)}});
}

// Converts the file to format ("html" or "text") through the code page
// named (empty: the one the document declares), titled title; the output
// goes to Module.onOutput.  Answers {"ok", "reason", "bytes", "pageStarts"
// (the offsets of the HTML pages), "codePage" (the page it was read in)}.
EMSCRIPTEN_KEEPALIVE const char* viewer_convert(const char* path, const char* format, const char* codePage,
                                                const char* title) {
  static std::string answer;
  ordered_json failure;
  const dcafft::Document doc = Open(path, &failure);
  if (!doc) return Answer(answer, failure);
  dcafft_convert_options options;
  dcafft_convert_options_init(&options);
  options.format = format;
  options.codepage = *codePage != '\0' ? codePage : nullptr;
  options.title = title;
  PageStarts pages;
  dcafft_set_progress(doc.get(), TellProgress, nullptr);
  if (dcafft_convert(doc.get(), &options, TakeOutput, &pages) != DCAFFT_OK) return Answer(answer, Failed(doc.get()));
  return Answer(answer, {{"ok", true},
                         {"bytes", dcafft_output_size(doc.get())},
                         {"pageStarts", pages.starts},
                         {"codePage", dcafft_codepage_used(doc.get())}});
}

}  // extern "C"
