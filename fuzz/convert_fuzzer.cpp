// Drives libdcafft-convert through its C API as a program does, with the
// module linked in: a document opened from memory, identified, described
// and converted to one of the formats this build makes (or a name it does
// not know), into memory, a callback (one that refuses part way too) or a
// file, on paper, in a code page and with options chosen by the input's
// first bytes.  Every call must answer one of the statuses its header
// lists, with a message exactly when it fails; what succeeds must be what
// its format promises (UTF-8 text, JSON that parses, a PDF, a package,
// pictures); a conversion to a file must leave its files and nothing else
// behind, and a failed one nothing but PNG's pictures complete before it.
#include <cairo.h>
#include <dcafft/convert.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/sheet_fonts.h"
#include "render/sheets/font_caches.h"
#include "render/sheets/sheets.h"

namespace {

// The header: the call's choices, then the document.
enum Byte : size_t { kFormat, kFlags, kOutput, kCodePage, kBuffer, kReflow, kLanguage, kWidth, kHeight = kWidth + 2,
                     kMargin = kHeight + 2, kDpi = kMargin + 2, kHeaderSize };

enum Flags : uint8_t {
  kDefaultPage = 0x01,    // dcafft_set_page(NULL)
  kStrict = 0x02,
  kSha256 = 0x04,
  kNamed = 0x08,          // a name of bytes that are not UTF-8
  kOpenTwice = 0x10,      // dcafft_new, then dcafft_open_bytes over another document first
  kIdentifyFirst = 0x20,  // identify before converting (it names the language)
  kInfo = 0x40,
  kIdentifyJson = 0x80,
};

enum Output : uint8_t { kToMemory, kToCallback, kToRefusingCallback, kToFile };

// A picture of at most this many pixels keeps PNG's drawing short; a
// conversion is stopped after this many pieces of output.
constexpr double kMaxPicturePixels = 1 << 17;
constexpr int kMaxPieces = 64;

std::string scratch;  // this process's folder for conversions to files

void Require(bool held) {
  if (!held) std::abort();
}

// A status the call may answer, with a message exactly when it fails.
void RequireStatus(const dcafft_doc* doc, int status, std::initializer_list<int> allowed) {
  Require(status == DCAFFT_OK || std::find(allowed.begin(), allowed.end(), status) != allowed.end());
  Require(dcafft_errcode(doc) == status);
  Require((status == DCAFFT_OK) == (*dcafft_errmsg(doc) == '\0'));
}

bool ValidUtf8(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const auto c = static_cast<unsigned char>(s[at]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return false;
    uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[at + k]);
      if ((d >> 6) != 2) return false;
      code = code << 6 | (d & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += n;
  }
  return true;
}

nlohmann::json Parsed(char* text) {
  Require(text != nullptr);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  dcafft_free(text);
  Require(j.is_object());
  return j;
}

// What a successful conversion's bytes must be.
void CheckOutput(const std::string& format, std::string_view out) {
  if (dcafft_format_is_text(format.c_str()) == 1) Require(ValidUtf8(out));
  if (format == "trace")
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      Require(end != std::string_view::npos);  // every line ends
      Require(!nlohmann::json::parse(out.substr(at, end - at), nullptr, false).is_discarded());
      at = end + 1;
    }
  if (format == "html") Require(out.find("</html>") != std::string_view::npos);
  if (format == "pdf") Require(out.substr(0, 5) == "%PDF-" && out.find("%%EOF") != std::string_view::npos);
  if (format == "odt" || format == "docx") Require(out.substr(0, 4) == "PK\x03\x04");
  if (format == "png") Require(out.substr(0, 8) == "\x89PNG\r\n\x1a\n");
}

struct Pieces {
  dcafft_doc* doc = nullptr;
  long long size = 0;  // the document's
  std::string bytes;
  long long refuseAfter = -1;  // the callback refuses the piece that would pass this many bytes
  int progressCalls = 0;
  long long lastDone = 0;
};

int Take(void* user, const void* bytes, size_t size) {
  auto* p = static_cast<Pieces*>(user);
  Require(size > 0);
  if (p->refuseAfter >= 0 && static_cast<long long>(p->bytes.size() + size) > p->refuseAfter) return 1;
  p->bytes.append(static_cast<const char*>(bytes), size);
  return 0;
}

void Progress(void* user, long long done, long long total) {
  auto* p = static_cast<Pieces*>(user);
  Require(done >= p->lastDone && done <= total && total == p->size);
  p->lastDone = done;
  if (++p->progressCalls == kMaxPieces) dcafft_stop(p->doc);
}

std::set<std::string> ScratchFiles() {
  std::set<std::string> names;
  DIR* dir = opendir(scratch.c_str());
  Require(dir != nullptr);
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.insert(scratch + "/" + entry->d_name);
  closedir(dir);
  return names;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// paper: the one set on doc.
void Convert(dcafft_doc* doc, const uint8_t* header, dcafft_page_options paper) {
  const char* const* formats = dcafft_formats();
  size_t formatCount = 0;
  while (formats[formatCount] != nullptr) ++formatCount;
  const std::string format = header[kFormat] % (formatCount + 1) < formatCount
                                 ? formats[header[kFormat] % (formatCount + 1)]
                                 : "nonesuch";
  const bool png = format == "png";
  const bool known = format != "nonesuch";

  dcafft_convert_options options;
  dcafft_convert_options_init(&options);
  options.format = format.c_str();
  const char* const* pages = dcafft_codepages();
  Require(pages != nullptr);
  size_t pageCount = 0;
  while (pages[pageCount] != nullptr) ++pageCount;
  static const char* const kOtherPages[] = {"UTF-8", "IBM-9999", "ibm-273", "cp500", "", "IBM-1047"};
  const size_t page = header[kCodePage] % (pageCount + 7);
  if (page > 0) options.codepage = page <= pageCount ? pages[page - 1] : kOtherPages[page - pageCount - 1];
  // Not the largest the library takes, 1 GiB: the module allocates and
  // clears the whole buffer for every document, which would be most of a
  // run's time; one past it is refused before any is allocated.
  static const unsigned kBuffers[] = {0, 1, 2, 4, 64, 1024, (1u << 20) + 1};
  options.buffer_kb = kBuffers[header[kBuffer] % 7];
  options.title = (header[kFlags] & kNamed) ? "t\xfc<&>\x01" : nullptr;
  options.strict = (header[kFlags] & kStrict) != 0;
  options.sha256 = (header[kFlags] & kSha256) != 0;

  // PNG drawn small: the paper is kept, the resolution lowered.
  if (png) {
    const double pixels = paper.width * paper.height * paper.dpi * paper.dpi / (72.0 * 72.0);
    if (pixels > kMaxPicturePixels) {
      paper.dpi = std::max(10u, static_cast<unsigned>(paper.dpi * std::sqrt(kMaxPicturePixels / pixels)));
      Require(dcafft_set_page(doc, &paper) == DCAFFT_OK);
    }
  }

  Pieces pieces;
  pieces.doc = doc;
  pieces.size = dcafft_size(doc);
  Require(dcafft_set_progress(doc, Progress, &pieces) == DCAFFT_OK);
  const auto output = static_cast<Output>(header[kOutput] & 3);
  const std::initializer_list<int> failures = {DCAFFT_ERR_ARGUMENT, DCAFFT_ERR_FORMAT, DCAFFT_ERR_CODEPAGE,
                                               DCAFFT_ERR_NOT_FFT, DCAFFT_ERR_STOPPED, DCAFFT_ERR_WRITE};
  if (output != kToFile) {
    int status;
    if (output == kToMemory) {
      char* bytes = nullptr;
      size_t size = 12345;
      status = dcafft_convert_to_memory(doc, &options, &bytes, &size);
      Require((status == DCAFFT_OK) == (bytes != nullptr));
      if (bytes != nullptr) {
        Require(bytes[size] == '\0');
        pieces.bytes.assign(bytes, size);
      } else {
        Require(size == 0);
      }
      dcafft_free(bytes);
    } else {
      if (output == kToRefusingCallback) pieces.refuseAfter = (header[kOutput] >> 2) * 97;
      status = dcafft_convert(doc, &options, Take, &pieces);
    }
    RequireStatus(doc, status, failures);
    if (png) Require(status == DCAFFT_ERR_FORMAT);
    if (!known) Require(status == DCAFFT_ERR_FORMAT);
    if (status == DCAFFT_OK) {
      Require(dcafft_output_size(doc) == static_cast<long long>(pieces.bytes.size()));
      CheckOutput(format, pieces.bytes);
      if (options.sha256) Require(std::strlen(dcafft_sha256(doc)) == 64);
    }
    if (status == DCAFFT_ERR_WRITE) Require(output == kToRefusingCallback);
    Require(dcafft_output_files(doc) == 0);
    return;
  }

  if (header[kOutput] & 0x80) Require(dcafft_set_pictures(doc, DCAFFT_PICTURES_NAMED_WHEN_ONE) == DCAFFT_OK);
  if (header[kOutput] & 0x40) Require(dcafft_set_sync(doc, DCAFFT_SYNC_LATER) == DCAFFT_OK);
  const std::string path = scratch + "/out" + (known ? dcafft_format_extension(format.c_str()) : ".x");
  const int status = dcafft_convert_to_file(doc, &options, path.c_str());
  RequireStatus(doc, status, failures);
  if (!known) Require(status == DCAFFT_ERR_FORMAT);
  Require(status != DCAFFT_ERR_WRITE);  // the folder takes every file
  // Exactly the files it says it made, complete; none of its temporaries.
  const int made = dcafft_output_files(doc);
  Require(made >= 0 && (png || made == (status == DCAFFT_OK ? 1 : 0)));
  if (status == DCAFFT_OK) Require(made >= 1);
  std::set<std::string> expected;
  long long total = 0;
  for (int i = 0; i < made; ++i) {
    const std::string file = dcafft_output_path(doc, i);
    expected.insert(file);
    const std::string bytes = FileBytes(file);
    Require(static_cast<long long>(bytes.size()) == dcafft_output_file_size(doc, i));
    total += dcafft_output_file_size(doc, i);
    CheckOutput(format, bytes);
    Require(std::strlen(dcafft_output_sha256(doc, i)) == (options.sha256 ? 64u : 0u));
  }
  if (status == DCAFFT_OK) Require(total == dcafft_output_size(doc));
  Require(*dcafft_output_path(doc, made) == '\0' && dcafft_output_file_size(doc, made) == -1);
  const std::set<std::string> found = ScratchFiles();
  Require(found == expected);
  for (const std::string& file : found) unlink(file.c_str());
}

}  // namespace

// The sheets' fonts made before the first input (fuzz/sheet_fonts.h says
// why), and a scratch folder for the outputs to files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dcafft::fuzz::MakeSheetFontsFirst();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/convert_fuzzer.XXXXXX";
  Require(mkdtemp(pattern.data()) != nullptr);
  scratch = pattern;
  std::atexit([] { rmdir(scratch.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < kHeaderSize) return -1;  // not kept in the corpus
  const uint8_t* header = bytes;
  const uint8_t* document = bytes + kHeaderSize;
  const size_t documentSize = size - kHeaderSize;
  const uint8_t flags = header[kFlags];

  dcafft_doc* doc = nullptr;
  if (flags & kOpenTwice) {
    doc = dcafft_new(nullptr);
    Require(doc != nullptr);
    // The second open drops the first document and what was learnt of it.
    RequireStatus(doc, dcafft_open_bytes(doc, "\x2b\xd2\x04\x15\x00\x01\xc1", 7), {});
    RequireStatus(doc, dcafft_identify(doc, nullptr, nullptr), {});
    RequireStatus(doc, dcafft_set_name(doc, "M\xfcller.fft"), {});
    RequireStatus(doc, dcafft_open_bytes(doc, documentSize > 0 ? document : nullptr, documentSize), {});
  } else {
    const int status = dcafft_open_memory(&doc, document, documentSize, nullptr);
    Require(doc != nullptr);
    RequireStatus(doc, status, {});
  }
  Require(dcafft_size(doc) == static_cast<long long>(documentSize));

  // The paper: the input's values, most of them refused, or the defaults.
  dcafft_page_options paper;
  dcafft_page_options_init(&paper);
  paper.width = (header[kWidth] << 8 | header[kWidth + 1]) / 4.0;
  paper.height = (header[kHeight] << 8 | header[kHeight + 1]) / 4.0;
  paper.margin = (header[kMargin] << 8 | header[kMargin + 1]) / 16.0;
  paper.dpi = header[kDpi] * 5u;
  const int pageStatus = dcafft_set_page(doc, (flags & kDefaultPage) ? nullptr : &paper);
  RequireStatus(doc, pageStatus, {DCAFFT_ERR_ARGUMENT});
  if (flags & kDefaultPage) Require(pageStatus == DCAFFT_OK);

  const uint8_t reflow = header[kReflow];
  const unsigned width = (reflow & 0x80) ? reflow & 0x7F : 0;
  const int reflowStatus = dcafft_set_reflow(doc, reflow & 1, width);
  RequireStatus(doc, reflowStatus, {DCAFFT_ERR_ARGUMENT});
  Require((reflowStatus == DCAFFT_OK) == (width == 0 || width >= 10));
  static const char* const kLanguages[] = {nullptr, "", "de-CH", "x", "en_US", "1a", "sr-Latn-RS", "abcdefghi"};
  RequireStatus(doc, dcafft_set_language(doc, kLanguages[header[kLanguage] % 8]), {DCAFFT_ERR_ARGUMENT});

  if (flags & kIdentifyFirst) {
    int verdict = -1;
    double confidence = -1;
    RequireStatus(doc, dcafft_identify(doc, &verdict, &confidence), {});
    Require(dcafft_verdict_name(verdict) != nullptr && confidence >= 0 && confidence <= 1);
    Require((verdict == DCAFFT_EMPTY) == (documentSize == 0));
  }
  if (flags & kIdentifyJson) {
    char* json = nullptr;
    RequireStatus(doc, dcafft_identify_json(doc, &json), {});
    const nlohmann::json j = Parsed(json);
    Require(j.at("size") == documentSize);
    Require(j.at("sha256").get<std::string>().size() == 64);
    Require(j.at("findings").size() <= 100);
  }
  if (flags & kInfo) {
    char* json = nullptr;
    RequireStatus(doc, dcafft_info_json(doc, &json), {});
    const nlohmann::json j = Parsed(json);
    Require(j.at("size") == documentSize);
  }
  if (pageStatus != DCAFFT_OK || (flags & kDefaultPage)) dcafft_page_options_init(&paper);
  Convert(doc, header, paper);
  dcafft_close(doc);
  return 0;
}
