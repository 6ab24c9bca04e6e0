// Calls the viewer's bridge (web/bridge.cpp) as the page's worker does, built
// natively with the module linked in, as in the WebAssembly program: the
// document written to a file, then identify, info and a conversion with the
// format, code page, title and name the input chooses.  Every answer must be
// a JSON object saying whether it succeeded, with a reason when not; a
// conversion's byte count must be what reached the worker, and its page
// starts exactly the offsets of every page's opening tag in that output,
// whatever pieces it came in.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The bridge's exports, and in place of the page's JavaScript the two
// functions it calls (declared by the stand-in emscripten.h).
extern "C" {
const char* viewer_code_pages();
const char* viewer_identify(const char* path);
const char* viewer_info(const char* path, const char* name);
const char* viewer_convert(const char* path, const char* format, const char* codePage, const char* title);
}

namespace {

void Require(bool held) {
  if (!held) std::abort();
}

struct Worker {
  std::string output;
  double lastDone = 0;
  double size = 0;
} worker;

std::string documentPath;

nlohmann::json Answer(const char* text) {
  Require(text != nullptr);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  Require(j.is_object() && j.at("ok").is_boolean());
  if (!j["ok"]) Require(j.at("reason").is_string() && !j["reason"].get<std::string>().empty());
  return j;
}

// A string the input spells: a length byte, then as many bytes (no NUL).
std::string Spelled(const uint8_t*& at, const uint8_t* end) {
  if (at == end) return {};
  size_t n = *at++ % 33;
  if (n > static_cast<size_t>(end - at)) n = static_cast<size_t>(end - at);
  std::string s(reinterpret_cast<const char*>(at), n);
  at += n;
  for (char& c : s)
    if (c == '\0') c = '?';
  return s;
}

void CheckConversion(const nlohmann::json& j) {
  if (!j["ok"]) return;
  Require(j.at("bytes") == worker.output.size());
  Require(!j.at("codePage").get<std::string>().empty());
  static constexpr std::string_view kPageStart = "<div class=\"page\">";
  std::vector<uint64_t> starts;
  for (size_t at = worker.output.find(kPageStart); at != std::string::npos; at = worker.output.find(kPageStart, at + 1))
    starts.push_back(at);
  Require(j.at("pageStarts").get<std::vector<uint64_t>>() == starts);
}

}  // namespace

void EmitOutput(const char* data, size_t size) { worker.output.append(data, size); }

void EmitProgress(double done, double total) {
  Require(done >= worker.lastDone && done <= total && total == worker.size);
  worker.lastDone = done;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bridge_fuzzer.XXXXXX";
  const int fd = mkstemp(pattern.data());
  Require(fd >= 0);
  close(fd);
  documentPath = pattern;
  std::atexit([] { unlink(documentPath.c_str()); });
  // The page asks for the code pages once, before any document.
  const nlohmann::json pages = nlohmann::json::parse(viewer_code_pages(), nullptr, false);
  Require(pages.is_array() && !pages.empty());
  for (const auto& page : pages) Require(page.at("name").is_string() && page.at("aliases").is_array());
  return 0;
}

// The input: a byte of choices, the strings they ask for, the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return -1;
  const uint8_t choices = bytes[0];
  const uint8_t* at = bytes + 1;
  const uint8_t* const end = bytes + size;
  static const char* const kFormats[] = {"html", "text", "trace", nullptr};
  std::string format = kFormats[choices & 3] != nullptr ? kFormats[choices & 3] : Spelled(at, end);
  static const char* const kPages[] = {"", "IBM-273", "IBM-037", "IBM-9999", "UTF-8", "cp500", "ibm-1047", nullptr};
  const std::string codePage = kPages[(choices >> 2) & 7] != nullptr ? kPages[(choices >> 2) & 7] : Spelled(at, end);
  const bool spelled = (choices & 0x20) != 0;
  const std::string title = spelled ? Spelled(at, end) : "memo.fft";
  const std::string name = spelled ? Spelled(at, end) : "memo.fft";
  // The web page makes text formats only; a name of another is refused there.
  static const char* const kWebless[] = {"pdf", "png", "odt", "docx"};
  for (const char* other : kWebless)
    if (format == other) format = "html";

  const int fd = open(documentPath.c_str(), O_WRONLY | O_TRUNC);
  Require(fd >= 0);
  for (const uint8_t* p = at; p < end;) {
    const ssize_t n = write(fd, p, static_cast<size_t>(end - p));
    Require(n > 0);
    p += n;
  }
  close(fd);
  const auto documentSize = static_cast<size_t>(end - at);
  worker.size = static_cast<double>(documentSize);

  const int calls = (choices >> 6) & 3;  // 0: convert; 1: identify; 2: info; 3: all, and a missing file
  if (calls == 1 || calls == 3) {
    const nlohmann::json j = Answer(viewer_identify(documentPath.c_str()));
    Require(j["ok"]);
    Require(j.at("confidence") >= 0 && j.at("confidence") <= 1);
    Require((j.at("verdict") == "empty") == (documentSize == 0));
  }
  if (calls == 2 || calls == 3) {
    const nlohmann::json j = Answer(viewer_info(documentPath.c_str(), name.c_str()));
    Require(j["ok"]);
    Require(j.at("info").at("size") == documentSize);
  }
  if (calls == 0 || calls == 3) {
    worker.output.clear();
    worker.lastDone = 0;
    const nlohmann::json j =
        Answer(viewer_convert(documentPath.c_str(), format.c_str(), codePage.c_str(), title.c_str()));
    CheckConversion(j);
  }
  if (calls == 3) {
    const std::string missing = documentPath + ".missing";
    Require(!Answer(viewer_identify(missing.c_str()))["ok"]);
    Require(!Answer(viewer_convert(missing.c_str(), "html", "", ""))["ok"]);
  }
  return 0;
}
